nimb_module(tempdir SOURCES tempdir.cpp DEPS status exit_cleanup)
