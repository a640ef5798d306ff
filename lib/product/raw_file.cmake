nimb_module(raw_file SOURCES raw_file.cpp DEPS files raw_header ingest ray_code mapfile memory value_coding geometry mask status)
