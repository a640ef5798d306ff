nimb_module(projection SOURCES projection.cpp DEPS geometry LIBS m)
