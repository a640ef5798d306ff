nimb_test(test_logline SOURCES test_logline.cpp DEPS logline)
