nimb_test(test_raw_header SOURCES test_raw_header.cpp DEPS raw_header)
