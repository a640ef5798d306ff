nimb_module(testsupport_uf SOURCES uf_builder.cpp)
target_include_directories(nimb_testsupport_uf PUBLIC ${PROJECT_SOURCE_DIR}/tests)

# A realistic sample volume for the demonstration and the benchmark.
add_executable(make_uf_sample make_uf_sample.cpp)
target_link_libraries(make_uf_sample PRIVATE nimb_testsupport_uf)
