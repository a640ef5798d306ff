nimb_module(uf_records SOURCES uf_records.cpp DEPS mask time data_type_names frontend)
