nimb_module(exit_cleanup SOURCES exit_cleanup.cpp DEPS status)
