nimb_module(memory SOURCES memory.cpp DEPS status)
