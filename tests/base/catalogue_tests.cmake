# The message catalogues of the build tree, and a program reading them.
nimb_test(test_catalogues SOURCES test_catalogues.cpp DEPS status program_runner)
add_dependencies(test_catalogues nimb_catalogues gribexport)
target_compile_definitions(test_catalogues PRIVATE NIMB_CATALOGUE_DIR="${PROJECT_BINARY_DIR}/nls/"
  GRIBEXPORT_PROG="$<TARGET_FILE:gribexport>")
