nimb_test(test_hdfsat_dump SOURCES test_hdfsat_dump.cpp DEPS hdfsatimport_core)
nimb_test(test_hdfsatimport_runs SOURCES test_hdfsatimport_runs.cpp DEPS program_runner TIMEOUT 300)
target_compile_definitions(test_hdfsatimport_runs PRIVATE HDFSATIMPORT_PROG="$<TARGET_FILE:hdfsatimport>"
                                                          HDF_SAT_FIXTURE="$<TARGET_FILE:hdf_sat_fixture>")
add_dependencies(test_hdfsatimport_runs hdfsatimport hdf_sat_fixture)
nimb_test(test_hdfsatimport_conf SOURCES test_hdfsatimport_conf.cpp DEPS hdfsatimport_core)
