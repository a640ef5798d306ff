nimb_module(odim_descriptor SOURCES odim_descriptor.cpp
  DEPS h5_conf odim_vocab geometry projection product_types data_type_names value_coding prf angles records
       logline files text time status)
target_include_directories(nimb_odim_descriptor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
