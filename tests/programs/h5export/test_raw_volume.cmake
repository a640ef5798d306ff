nimb_test(test_raw_volume SOURCES test_raw_volume.cpp DEPS raw_file records testsupport_raw)
add_dependencies(test_raw_volume h5export)
