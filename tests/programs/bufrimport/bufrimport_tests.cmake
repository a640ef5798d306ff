# Runs of the program itself: round trips with bufrexport, messages of the
# tests' own builder and of ecCodes.
nimb_module(bufrimport_run SOURCES bufrimport_run.cpp DEPS bufr_run testsupport_bufr records value_coding)
target_include_directories(nimb_bufrimport_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(nimb_bufrimport_run PUBLIC BUFRIMPORT_PROG="$<TARGET_FILE:bufrimport>")
add_dependencies(nimb_bufrimport_run bufrimport)
nimb_test(test_bufrimport_runs SOURCES test_bufrimport_runs.cpp
  DEPS bufrimport_run color_options color_lookup geometry projection records value_coding angles TIMEOUT 600)
nimb_test(test_bufrimport_messages SOURCES test_bufrimport_messages.cpp
  DEPS bufrimport_run angles records setup_color TIMEOUT 900)
