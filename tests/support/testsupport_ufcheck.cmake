# The independent Universal Format checker and its dump reader.
nimb_module(testsupport_ufcheck SOURCES uf_check.cpp)
target_include_directories(nimb_testsupport_ufcheck PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(nimb_testsupport_ufcheck PRIVATE NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
