add_executable(raw_bench raw_bench.cpp)
target_link_libraries(raw_bench PRIVATE nimb_raw_file nimb_ingest nimb_ray_code nimb_records benchmark::benchmark)
