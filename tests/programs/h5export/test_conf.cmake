nimb_test(test_conf SOURCES test_conf.cpp DEPS h5_conf)
