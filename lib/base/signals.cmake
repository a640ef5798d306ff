nimb_module(signals SOURCES signals.cpp DEPS status)
