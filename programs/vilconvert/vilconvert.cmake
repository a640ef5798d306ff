nimb_module(vilconvert_core SOURCES vilconvert_conf.cpp vil_density.cpp vilconvert_run.cpp
  DEPS records value_coding product_types data_type_names mapfile files frontend logline text time status)
target_include_directories(nimb_vilconvert_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
nimb_program(vilconvert SOURCES main.cpp DEPS vilconvert_core signals frontend)
