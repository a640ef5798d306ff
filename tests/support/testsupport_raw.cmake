nimb_module(testsupport_raw SOURCES ingest_builder.cpp raw_builder.cpp raw_walk.cpp)
target_include_directories(nimb_testsupport_raw PUBLIC ${PROJECT_SOURCE_DIR}/tests)
# Raw products of the library's own writer, for the exporters' tests.
nimb_module(testsupport_raw_library SOURCES raw_library.cpp DEPS testsupport_raw raw_file records)
