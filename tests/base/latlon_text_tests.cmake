nimb_test(test_latlon_text SOURCES test_latlon_text.cpp DEPS latlon_text)
