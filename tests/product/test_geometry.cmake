nimb_test(test_geometry SOURCES test_geometry.cpp DEPS geometry)
