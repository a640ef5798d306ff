nimb_test(test_bufr_eccodes SOURCES test_bufr_eccodes.cpp DEPS bufr rlenc testsupport_bufr)
