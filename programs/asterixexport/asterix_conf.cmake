nimb_module(asterix_conf SOURCES asterix_conf.cpp DEPS frontend logline text status)
target_include_directories(nimb_asterix_conf PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
