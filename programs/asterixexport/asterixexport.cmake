nimb_program(asterixexport SOURCES main.cpp
  DEPS asterix_export asterix_conf color_options product_input frontend signals text time records product_types status)
