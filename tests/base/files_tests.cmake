nimb_test(test_files SOURCES test_files.cpp DEPS files)
