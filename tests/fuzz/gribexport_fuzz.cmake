nimb_fuzz_target(fuzz_grib SOURCES grib_fuzz.cpp fuzz_support.cpp DEPS grib_export grib_conf product_input
  DICT product.dict)
