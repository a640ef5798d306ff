nimb_module(conf_latlon SOURCES conf_latlon.cpp DEPS angles frontend)
