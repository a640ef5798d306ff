nimb_module(raw_reader SOURCES raw_reader.cpp DEPS ray_code records time status)
