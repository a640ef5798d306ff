nimb_module(gageimport_core SOURCES gageimport_conf.cpp gauge_list.cpp
  DEPS records conf_latlon memory angles projection value_coding frontend logline files text time status)
target_include_directories(nimb_gageimport_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
nimb_program(gageimport SOURCES main.cpp DEPS gageimport_core frontend exit_cleanup)
