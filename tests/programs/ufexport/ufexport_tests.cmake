nimb_test(test_uf_check SOURCES test_uf_check.cpp DEPS testsupport_uf testsupport_ufcheck)

# Runs of the program itself.
nimb_module(ufx_run SOURCES ufx_run.cpp DEPS program_runner testsupport_ufcheck)
target_include_directories(nimb_ufx_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(nimb_ufx_run PUBLIC UFEXPORT_PROG="$<TARGET_FILE:ufexport>")
add_dependencies(nimb_ufx_run ufexport)
nimb_test(test_ufexport SOURCES test_ufexport.cpp
  DEPS ufx_run records value_coding angles testsupport_raw_library ufexport_conf TIMEOUT 300)
nimb_test(test_ufexport_conf SOURCES test_ufexport_conf.cpp DEPS ufx_run ufexport_conf text testsupport_raw)
nimb_test(test_ufexport_road SOURCES test_ufexport_road.cpp DEPS ufx_run ufimport_runner testsupport_uf)
