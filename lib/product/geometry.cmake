nimb_module(geometry SOURCES geometry.cpp DEPS projection LIBS m)
