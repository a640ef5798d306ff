nimb_module(bufr_conf SOURCES bufr_conf.cpp DEPS frontend text)
