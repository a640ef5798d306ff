nimb_program(gribexport SOURCES main.cpp DEPS grib_export grib_conf frontend signals text time records product_types status)
