nimb_test(test_grib_sections SOURCES test_grib_sections.cpp DEPS grib_export)

# Runs of the program itself.
nimb_module(grib_run SOURCES grib_run.cpp DEPS program_runner)
target_include_directories(nimb_grib_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(nimb_grib_run PUBLIC GRIBEXPORT_PROG="$<TARGET_FILE:gribexport>"
  NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(nimb_grib_run gribexport)
nimb_test(test_gribexport_messages SOURCES test_gribexport_messages.cpp DEPS grib_run geometry projection records
  TIMEOUT 300)
nimb_test(test_gribexport_runs SOURCES test_gribexport_runs.cpp DEPS grib_run grib_conf TIMEOUT 300)
