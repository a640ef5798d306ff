nimb_module(grib_conf SOURCES grib_conf.cpp DEPS frontend logline text status)
target_include_directories(nimb_grib_conf PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
