nimb_module(ufimport_core
  SOURCES ufimport_conf.cpp ufimport_log.cpp ufimport_scan.cpp ufimport_ingest.cpp ufimport_convert.cpp
  DEPS uf_records frontend signals mapfile time text files data_type_names value_coding angles mask status
       records product_types ingest raw_file tempdir logline)
target_include_directories(nimb_ufimport_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
