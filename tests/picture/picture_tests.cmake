nimb_test(test_picture SOURCES test_picture.cpp DEPS picture picture_load)
nimb_test(test_xvpbm SOURCES test_xvpbm.cpp test_xvpbm_netpbm.cpp DEPS xvpbm)
