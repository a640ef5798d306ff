nimb_module(logfile SOURCES logfile.cpp)
nimb_module(frontend SOURCES frontend.cpp config_file.cpp DEPS status text logfile)
