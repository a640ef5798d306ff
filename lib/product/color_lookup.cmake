nimb_module(color_lookup SOURCES color_lookup.cpp DEPS value_coding memory status text records)
