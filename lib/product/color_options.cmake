nimb_module(color_options SOURCES color_options.cpp DEPS color_lookup frontend value_coding)
