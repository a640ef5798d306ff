nimb_test(test_bits SOURCES test_bits.cpp DEPS bits)
