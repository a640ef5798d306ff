nimb_test(test_bitio SOURCES test_bitio.cpp DEPS bitio)
