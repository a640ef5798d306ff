nimb_module(testsupport_raw SOURCES ingest_builder.cpp raw_builder.cpp raw_walk.cpp)
target_include_directories(nimb_testsupport_raw PUBLIC ${PROJECT_SOURCE_DIR}/tests)
