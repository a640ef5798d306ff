nimb_module(latlon_text SOURCES latlon_text.cpp DEPS text frontend)
