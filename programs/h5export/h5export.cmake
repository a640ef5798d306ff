nimb_program(h5export SOURCES main.cpp
  DEPS odim_writer h5_raw_volume odim_descriptor h5_access h5_conf frontend logline signals time records status
       product_input)
