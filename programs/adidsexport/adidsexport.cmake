nimb_program(adidsexport SOURCES main.cpp
  DEPS adids_export adids_conf color_options product_input frontend signals serial text time records product_types status)
