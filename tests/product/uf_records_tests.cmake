nimb_test(test_uf_records SOURCES test_uf_records.cpp DEPS uf_records testsupport_uf)
