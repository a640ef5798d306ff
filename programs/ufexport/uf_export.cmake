nimb_module(ufexport_conf SOURCES ufexport_conf.cpp DEPS uf_records frontend logline text data_type_names)
target_include_directories(nimb_ufexport_conf PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
nimb_module(uf_export SOURCES uf_export.cpp
  DEPS ufexport_conf uf_records raw_reader raw_header value_coding data_type_names angles mask records time text files
       status)
