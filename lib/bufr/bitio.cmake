nimb_module(bitio SOURCES bitio.cpp DEPS status)
