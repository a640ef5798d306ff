nimb_test(test_adids_records SOURCES test_adids_records.cpp DEPS adids_export adids_conf adids_decode text)

# Runs of the program itself.
nimb_test(test_adidsexport_runs SOURCES test_adidsexport_runs.cpp
  DEPS program_runner adids_decode color_options color_lookup records TIMEOUT 300)
target_compile_definitions(test_adidsexport_runs PRIVATE ADIDSEXPORT_PROG="$<TARGET_FILE:adidsexport>")
add_dependencies(test_adidsexport_runs adidsexport)
