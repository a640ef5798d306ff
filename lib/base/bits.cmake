nimb_module(bits SOURCES bits.cpp)
