nimb_test(test_rlenc SOURCES test_rlenc.cpp DEPS rlenc testsupport_bufr)
