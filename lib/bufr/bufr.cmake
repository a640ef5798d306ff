nimb_module(bufr SOURCES bufr.cpp DEPS bitio desc memory)
