# Writes a GIF with WriteGIF and times it (bench/gif_writer.sh).
add_executable(gif_write_bench gif_write_bench.cpp)
target_link_libraries(gif_write_bench PRIVATE nimb_xvgifwr)
