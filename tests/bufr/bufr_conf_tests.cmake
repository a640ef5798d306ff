nimb_test(test_bufr_conf SOURCES test_bufr_conf.cpp DEPS bufr_conf)
