nimb_test(test_mask SOURCES test_mask.cpp DEPS mask)
