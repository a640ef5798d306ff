nimb_test(test_bufr SOURCES test_bufr.cpp DEPS bufr)
