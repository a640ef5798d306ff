# Reads ASTERIX category 8 data blocks back into records and paints their
# vectors (asterixexport's tests).
nimb_module(asterix_decode SOURCES asterix_decode.cpp)
target_include_directories(nimb_asterix_decode PUBLIC ${PROJECT_SOURCE_DIR}/tests)
