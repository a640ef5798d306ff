# The scan files and the writer floor of bench/rainbowimport_volume.sh (not a benchmark itself).
add_executable(rainbow_volume rainbow_volume.cpp)
target_link_libraries(rainbow_volume PRIVATE nimb_rainbow_core nimb_testsupport_rainbow)
