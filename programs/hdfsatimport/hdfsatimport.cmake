nimb_module(hdfsatimport_core SOURCES hdfsat_dump.cpp DEPS frontend time projection)
target_include_directories(nimb_hdfsatimport_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
