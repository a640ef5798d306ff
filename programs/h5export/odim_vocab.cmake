nimb_module(odim_vocab SOURCES odim_vocab.cpp DEPS records angles time)
target_include_directories(nimb_odim_vocab PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
