# The raw-volume generator of bench/h5export_volume.sh (not a benchmark itself).
add_executable(gen_volume gen_volume.cpp)
target_link_libraries(gen_volume PRIVATE nimb_raw_file nimb_records nimb_testsupport_raw)
