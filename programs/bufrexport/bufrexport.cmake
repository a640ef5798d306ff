nimb_program(bufrexport SOURCES main.cpp DEPS bufr_export bufr_conf product_input color_options frontend signals text time
  records product_types status)
