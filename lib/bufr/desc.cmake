nimb_module(desc SOURCES desc.cpp DEPS bufr_conf frontend)
