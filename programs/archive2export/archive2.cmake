nimb_module(archive2_core SOURCES archive2_conf.cpp archive2_writer.cpp
  DEPS raw_reader raw_header value_coding prf mask records frontend logline text time status)
target_include_directories(nimb_archive2_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
