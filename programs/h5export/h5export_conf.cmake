nimb_module(h5_conf SOURCES h5export_conf.cpp DEPS frontend logline text status)
target_include_directories(nimb_h5_conf PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
