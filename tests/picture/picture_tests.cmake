nimb_test(test_picture SOURCES test_picture.cpp DEPS picture picture_load)
nimb_test(test_xvpbm SOURCES test_xvpbm.cpp test_xvpbm_netpbm.cpp DEPS xvpbm)
nimb_test(test_xvgifwr SOURCES test_xvgifwr.cpp DEPS xvgifwr xvgif gif_decoders)
nimb_test(test_xvgif SOURCES test_xvgif.cpp DEPS xvgif picture_load gif_decoders TIMEOUT 300)
