nimb_module(prf SOURCES prf.cpp)
