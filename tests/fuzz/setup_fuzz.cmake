nimb_fuzz_target(fuzz_setup SOURCES setup_fuzz.cpp DEPS setup_schema setup_engine DICT setup.dict)
