nimb_module(value_coding SOURCES value_coding.cpp DEPS prf)
