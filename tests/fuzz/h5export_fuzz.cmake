nimb_fuzz_target(fuzz_product SOURCES product_fuzz.cpp fuzz_support.cpp
  DEPS odim_writer odim_descriptor h5_conf product_input records DICT product.dict)
nimb_fuzz_target(fuzz_raw_volume SOURCES raw_volume_fuzz.cpp fuzz_support.cpp
  DEPS h5_raw_volume odim_descriptor h5_conf product_input records DICT product.dict)
if(NIMB_FUZZ)
  add_executable(make_raw_seeds make_raw_seeds.cpp)
  target_link_libraries(make_raw_seeds PRIVATE nimb_testsupport_raw)
endif()
