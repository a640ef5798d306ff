nimb_module(hdfsatimport_core SOURCES hdfsat_dump.cpp hdfsatimport_conf.cpp hdfsatimport_run.cpp
  DEPS user_image conf_latlon records angles projection frontend logline files mapfile process tempdir text time status)
target_include_directories(nimb_hdfsatimport_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
nimb_program(hdfsatimport SOURCES main.cpp DEPS hdfsatimport_core frontend exit_cleanup)
