nimb_test(test_raw_reader SOURCES test_raw_reader.cpp DEPS raw_reader testsupport_raw)
