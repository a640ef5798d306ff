nimb_test(test_satimport_conf SOURCES test_satimport_conf.cpp DEPS satimport_core)
nimb_test(test_satimport_runs SOURCES test_satimport_runs.cpp DEPS program_runner TIMEOUT 300)
target_compile_definitions(test_satimport_runs PRIVATE SATIMPORT_PROG="$<TARGET_FILE:satimport>")
add_dependencies(test_satimport_runs satimport)
