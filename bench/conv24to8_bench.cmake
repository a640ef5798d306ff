# Reduces a photo-like picture with Conv24to8 and times it (bench/conv24to8.sh).
add_executable(conv24to8_bench conv24to8_bench.cpp)
target_link_libraries(conv24to8_bench PRIVATE nimb_xv24to8)
