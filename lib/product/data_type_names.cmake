nimb_module(data_type_names SOURCES data_type_names.cpp DEPS value_coding)
