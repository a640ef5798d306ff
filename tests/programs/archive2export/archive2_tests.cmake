nimb_test(test_archive2_units SOURCES test_archive2_units.cpp DEPS archive2_core)
nimb_test(test_archive2export SOURCES test_archive2export.cpp
  DEPS program_runner records value_coding testsupport_raw_library TIMEOUT 300)
target_compile_definitions(test_archive2export PRIVATE ARCHIVE2EXPORT_PROG="$<TARGET_FILE:archive2export>")
add_dependencies(test_archive2export archive2export)
