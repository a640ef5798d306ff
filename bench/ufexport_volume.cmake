# The floor of bench/ufexport_volume.sh and bench/archive2export_volume.sh (not a benchmark itself).
add_executable(uf_floor uf_floor.cpp)
target_link_libraries(uf_floor PRIVATE nimb_raw_reader nimb_mask nimb_files nimb_records)
