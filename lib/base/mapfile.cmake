nimb_module(mapfile SOURCES mapfile.cpp DEPS status memory time)
