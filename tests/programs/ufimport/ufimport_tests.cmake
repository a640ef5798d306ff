nimb_test(test_uf_records SOURCES test_uf_records.cpp DEPS uf_records testsupport_uf)
nimb_test(test_ufimport_conf SOURCES test_ufimport_conf.cpp DEPS ufimport_core)
