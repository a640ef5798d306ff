nimb_module(asterix_export SOURCES asterix_records.cpp asterix_product.cpp
  DEPS asterix_conf product_input color_lookup mask value_coding projection records product_types data_type_names
  files text status time
  LIBS m)
