nimb_module(adids_conf SOURCES adids_conf.cpp DEPS frontend logline text status serial product_types)
target_include_directories(nimb_adids_conf PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
