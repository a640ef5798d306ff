nimb_module(adids_export SOURCES adids_export.cpp
  DEPS exit_cleanup adids_conf serial product_input color_lookup value_coding mask records product_types files text status)
