nimb_module(h5_raw_volume SOURCES raw_volume.cpp
  DEPS h5_access h5_conf odim_descriptor odim_vocab odim_writer value_coding data_type_names raw_reader ray_code angles
       mask records logline time status)
target_include_directories(nimb_h5_raw_volume PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
