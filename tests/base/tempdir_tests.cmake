nimb_test(test_tempdir SOURCES test_tempdir.cpp DEPS tempdir)
