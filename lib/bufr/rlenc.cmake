nimb_module(rlenc SOURCES rlenc.cpp DEPS bufr files)
