nimb_test(test_status SOURCES test_status.cpp DEPS status)
