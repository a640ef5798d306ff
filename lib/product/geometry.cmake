nimb_module(geometry SOURCES geometry.cpp DEPS projection records angles product_types LIBS m)
