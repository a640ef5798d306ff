nimb_module(process SOURCES process.cpp DEPS status)
