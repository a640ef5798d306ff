nimb_fuzz_target(fuzz_uf SOURCES uf_fuzz.cpp fuzz_support.cpp DEPS ufimport_core mapfile ingest DICT uf.dict)
