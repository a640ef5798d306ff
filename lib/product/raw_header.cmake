nimb_module(raw_header SOURCES raw_header.cpp DEPS product_types mask)
