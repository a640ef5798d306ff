add_executable(bufr_bench ${CMAKE_CURRENT_LIST_DIR}/bufr_bench.cpp)
target_link_libraries(bufr_bench PRIVATE nimb_bufr nimb_rlenc benchmark::benchmark)
target_compile_definitions(bufr_bench PRIVATE NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
