nimb_module(signals SOURCES signals.cpp DEPS status exit_cleanup frontend logline)
