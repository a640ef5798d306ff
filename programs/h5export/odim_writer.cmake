nimb_module(odim_writer SOURCES odim_writer.cpp
  DEPS exit_cleanup odim_descriptor h5_access h5_conf odim_vocab value_coding records product_input logline status)
target_include_directories(nimb_odim_writer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
