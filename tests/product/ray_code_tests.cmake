nimb_test(test_ray_code SOURCES test_ray_code.cpp DEPS ray_code)
