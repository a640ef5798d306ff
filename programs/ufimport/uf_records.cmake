nimb_module(uf_records SOURCES uf_records.cpp DEPS mask time)
target_include_directories(nimb_uf_records PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
