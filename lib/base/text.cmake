nimb_module(text SOURCES text.cpp)
