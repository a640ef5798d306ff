nimb_program(gribexport SOURCES main.cpp DEPS grib_export grib_conf product_input frontend signals text time records product_types status)
