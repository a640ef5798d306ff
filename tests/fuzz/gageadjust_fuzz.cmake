# gageadjust's product checks and corrections.
nimb_fuzz_target(fuzz_gageadjust SOURCES gageadjust_fuzz.cpp fuzz_support.cpp DEPS gageadjust_core DICT product.dict)
