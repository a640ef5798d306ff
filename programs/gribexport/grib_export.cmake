nimb_module(grib_export SOURCES grib_sections.cpp grib_message.cpp
  DEPS grib_conf product_input bits mask value_coding geometry projection records product_types data_type_names status time
  LIBS m)
