nimb_module(time SOURCES ymds.cpp DEPS status process)
