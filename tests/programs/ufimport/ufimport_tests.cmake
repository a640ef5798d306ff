nimb_test(test_ufimport_conf SOURCES test_ufimport_conf.cpp DEPS ufimport_core)

# Runs of the program itself.
nimb_module(ufimport_runner SOURCES ufimport_runner.cpp DEPS testsupport_uf program_runner)
target_include_directories(nimb_ufimport_runner PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(nimb_ufimport_runner PUBLIC UFIMPORT_PROG="$<TARGET_FILE:ufimport>")
add_dependencies(nimb_ufimport_runner ufimport)
nimb_test(test_ufimport_refusals SOURCES test_ufimport_refusals.cpp DEPS ufimport_runner testsupport_uf)
nimb_test(test_ufimport_volume SOURCES test_ufimport_volume.cpp DEPS ufimport_runner testsupport_uf testsupport_raw)
nimb_test(test_ufimport_road SOURCES test_ufimport_road.cpp DEPS ufimport_runner testsupport_uf)
add_dependencies(test_ufimport_road h5export)
target_compile_definitions(test_ufimport_road PRIVATE H5EXPORT_PROG="$<TARGET_FILE:h5export>")
