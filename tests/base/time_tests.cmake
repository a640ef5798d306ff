nimb_test(test_time SOURCES test_time.cpp DEPS time)
