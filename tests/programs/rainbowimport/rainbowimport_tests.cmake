nimb_test(test_rainbow_scan SOURCES test_rainbow_scan.cpp DEPS rainbow_core testsupport_rainbow)
nimb_test(test_rainbowimport_runs SOURCES test_rainbowimport_runs.cpp DEPS program_runner testsupport_rainbow testsupport_raw value_coding)
target_compile_definitions(test_rainbowimport_runs PRIVATE RAINBOWIMPORT_PROG="$<TARGET_FILE:rainbowimport>")
add_dependencies(test_rainbowimport_runs rainbowimport)
nimb_test(test_rainbowimport_core SOURCES test_rainbowimport_core.cpp DEPS rainbow_core program_runner testsupport_rainbow)
nimb_test(test_rainbowimport_odim SOURCES test_rainbowimport_odim.cpp DEPS program_runner testsupport_rainbow)
target_compile_definitions(test_rainbowimport_odim PRIVATE RAINBOWIMPORT_PROG="$<TARGET_FILE:rainbowimport>"
                                                           H5EXPORT_PROG="$<TARGET_FILE:h5export>")
add_dependencies(test_rainbowimport_odim rainbowimport h5export)
