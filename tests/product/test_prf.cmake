nimb_test(test_prf SOURCES test_prf.cpp DEPS prf)
