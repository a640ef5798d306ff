nimb_test(test_pictimport_runs SOURCES test_pictimport_runs.cpp DEPS program_runner gif_decoders TIMEOUT 300)
target_compile_definitions(test_pictimport_runs PRIVATE PICTIMPORT_PROG="$<TARGET_FILE:pictimport>")
add_dependencies(test_pictimport_runs pictimport)
