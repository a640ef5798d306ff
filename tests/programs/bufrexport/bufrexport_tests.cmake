# Runs of the program itself, checked with ecCodes.
nimb_module(bufr_run SOURCES bufr_run.cpp DEPS program_runner testsupport_bufr)
target_include_directories(nimb_bufr_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(nimb_bufr_run PUBLIC BUFREXPORT_PROG="$<TARGET_FILE:bufrexport>"
  NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(nimb_bufr_run bufrexport)
nimb_test(test_bufrexport_runs SOURCES test_bufrexport_runs.cpp
  DEPS bufr_run testsupport_bufr color_options color_lookup geometry projection records value_coding TIMEOUT 600)
