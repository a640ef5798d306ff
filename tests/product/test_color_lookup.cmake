nimb_test(test_color_lookup SOURCES test_color_lookup.cpp DEPS color_lookup status)
