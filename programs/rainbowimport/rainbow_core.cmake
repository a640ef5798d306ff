nimb_module(rainbow_core
  SOURCES rainbow_conf.cpp rainbow_log.cpp rainbow_scan.cpp rainbow_import.cpp
  DEPS frontend signals mapfile time text files value_coding angles mask status records product_types
       prf ingest raw_file tempdir logline exit_cleanup)
target_include_directories(nimb_rainbow_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
