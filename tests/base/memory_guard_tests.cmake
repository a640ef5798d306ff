nimb_test(test_memory_guard SOURCES test_memory_guard.cpp DEPS memory_guard)
