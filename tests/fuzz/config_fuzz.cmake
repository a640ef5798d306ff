nimb_fuzz_target(fuzz_config SOURCES config_fuzz.cpp fuzz_support.cpp
  DEPS h5_conf ufimport_core grib_conf satimport_core bufr_conf frontend DICT config.dict)
