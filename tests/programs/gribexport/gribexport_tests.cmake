nimb_test(test_grib_sections SOURCES test_grib_sections.cpp DEPS grib_export)
