nimb_test(test_raw_file SOURCES test_raw_file.cpp DEPS raw_file records testsupport_raw)
