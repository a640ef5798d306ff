nimb_test(test_mapfile SOURCES test_mapfile.cpp DEPS mapfile)
