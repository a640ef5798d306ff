# Reads ADIDS records back into runs and a colour image (adidsexport's tests).
nimb_module(adids_decode SOURCES adids_decode.cpp)
target_include_directories(nimb_adids_decode PUBLIC ${PROJECT_SOURCE_DIR}/tests)
