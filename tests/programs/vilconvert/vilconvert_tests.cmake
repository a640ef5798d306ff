nimb_test(test_vilconvert_runs SOURCES test_vilconvert_runs.cpp DEPS program_runner TIMEOUT 300)
target_compile_definitions(test_vilconvert_runs PRIVATE VILCONVERT_PROG="$<TARGET_FILE:vilconvert>")
add_dependencies(test_vilconvert_runs vilconvert)
