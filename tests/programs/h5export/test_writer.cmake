nimb_test(test_writer SOURCES test_writer.cpp)
add_dependencies(test_writer h5export)
