nimb_fuzz_target(fuzz_ray_code SOURCES ray_code_fuzz.cpp DEPS ray_code)
nimb_fuzz_target(fuzz_status_format SOURCES status_format_fuzz.cpp DEPS status text DICT status_format.dict)
