nimb_module(ray_code SOURCES ray_code.cpp)
