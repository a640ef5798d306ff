nimb_module(testsupport_bufr SOURCES bufr_rows.cpp bufr_message.cpp)
target_include_directories(nimb_testsupport_bufr PUBLIC ${PROJECT_SOURCE_DIR}/tests)
