nimb_module(bufr_export SOURCES bufr_export.cpp
  DEPS bufr bufr_conf desc rlenc bitio product_input color_lookup color_options geometry projection angles records
       product_types data_type_names value_coding files text time status
  LIBS m)
target_include_directories(nimb_bufr_export PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
