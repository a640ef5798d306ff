nimb_module(ipc SOURCES ipc.cpp listener.cpp DEPS status time logfile)
