nimb_module(testsupport_rainbow SOURCES rainbow_builder.cpp)
target_include_directories(nimb_testsupport_rainbow PUBLIC ${PROJECT_SOURCE_DIR}/tests)

# The sample volume of the user guide's rainbowimport example.
add_executable(make_rainbow_sample make_rainbow_sample.cpp)
target_link_libraries(make_rainbow_sample PRIVATE nimb_testsupport_rainbow)
