nimb_module(mask SOURCES data_type_mask.cpp)
