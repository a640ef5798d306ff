nimb_module(files SOURCES files.cpp DEPS status memory exit_cleanup)
