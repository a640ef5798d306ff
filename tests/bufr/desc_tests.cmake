nimb_test(test_desc SOURCES test_desc.cpp DEPS desc)
