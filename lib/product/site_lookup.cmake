nimb_module(site_lookup SOURCES site_lookup.cpp DEPS setup_schema)
