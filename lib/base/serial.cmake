nimb_module(serial SOURCES serial.cpp DEPS status)
