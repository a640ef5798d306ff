nimb_module(status SOURCES status.cpp)
