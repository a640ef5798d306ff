nimb_module(color_from_setup SOURCES color_from_setup.cpp DEPS records data_type_names)
