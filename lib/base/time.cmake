nimb_module(time SOURCES ymds.cpp)
