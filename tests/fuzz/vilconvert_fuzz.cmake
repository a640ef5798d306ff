# vilconvert's product checks and conversion.
nimb_fuzz_target(fuzz_vil SOURCES vil_fuzz.cpp fuzz_support.cpp DEPS vilconvert_core DICT product.dict)
