nimb_module(satimport_core SOURCES satimport_conf.cpp satimport_convert.cpp
  DEPS picture xvpbm user_image conf_latlon records angles projection frontend logline files text time status)
target_include_directories(nimb_satimport_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
nimb_program(satimport SOURCES main.cpp DEPS satimport_core frontend exit_cleanup)
