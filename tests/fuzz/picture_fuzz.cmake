nimb_fuzz_target(fuzz_pbm SOURCES pbm_fuzz.cpp fuzz_support.cpp DEPS xvpbm picture DICT pbm.dict)
