nimb_test(test_gauge_lines SOURCES test_gauge_lines.cpp DEPS gageimport_core value_coding)
nimb_test(test_gageimport_runs SOURCES test_gageimport_runs.cpp DEPS program_runner TIMEOUT 300)
target_compile_definitions(test_gageimport_runs PRIVATE GAGEIMPORT_PROG="$<TARGET_FILE:gageimport>")
add_dependencies(test_gageimport_runs gageimport)
