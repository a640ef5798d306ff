nimb_test(test_value_coding SOURCES test_value_coding.cpp DEPS value_coding)
