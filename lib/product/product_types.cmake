nimb_module(product_types SOURCES product_types.cpp DEPS data_type_names value_coding status text time)
