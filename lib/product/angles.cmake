nimb_module(angles SOURCES angles.cpp LIBS m)
