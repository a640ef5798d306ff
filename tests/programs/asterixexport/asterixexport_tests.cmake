nimb_test(test_asterix_records SOURCES test_asterix_records.cpp DEPS asterix_export asterix_conf asterix_decode)

# Runs of the program itself.
nimb_test(test_asterixexport_runs SOURCES test_asterixexport_runs.cpp
  DEPS program_runner asterix_decode color_options color_lookup records TIMEOUT 300)
target_compile_definitions(test_asterixexport_runs PRIVATE ASTERIXEXPORT_PROG="$<TARGET_FILE:asterixexport>"
  NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(test_asterixexport_runs asterixexport)
