nimb_module(h5_raw_volume SOURCES raw_volume.cpp DEPS h5_conf logline status)
target_include_directories(nimb_h5_raw_volume PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
