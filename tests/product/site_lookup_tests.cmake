nimb_test(test_site_lookup SOURCES test_site_lookup.cpp DEPS site_lookup)
