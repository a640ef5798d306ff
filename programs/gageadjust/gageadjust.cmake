nimb_module(gageadjust_core SOURCES gageadjust_conf.cpp gauge_correction.cpp gageadjust_run.cpp
  DEPS exit_cleanup records geometry projection angles value_coding product_types mapfile files frontend logline text status)
target_include_directories(nimb_gageadjust_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
nimb_program(gageadjust SOURCES main.cpp DEPS gageadjust_core signals frontend)
