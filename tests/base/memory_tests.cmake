nimb_test(test_memory SOURCES test_memory.cpp DEPS memory)
