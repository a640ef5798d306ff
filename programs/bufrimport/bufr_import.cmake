nimb_module(bufr_import SOURCES bufr_import.cpp
  DEPS bufr bufr_conf desc rlenc bitio color_from_setup setup_color geometry projection angles records product_types
       value_coding data_type_names mask latlon_text mapfile tempdir files text time status
  LIBS m)
target_include_directories(nimb_bufr_import PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
