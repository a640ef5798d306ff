# color_options_driver parses its command line as the exporters do;
# test_color_options runs it in child processes.
add_executable(color_options_driver color_options_driver.cpp)
target_link_libraries(color_options_driver PRIVATE nimb_color_options)
nimb_test(test_color_options SOURCES test_color_options.cpp DEPS color_options value_coding status)
add_dependencies(test_color_options color_options_driver)
target_compile_definitions(test_color_options PRIVATE COLOR_OPTIONS_DRIVER="$<TARGET_FILE:color_options_driver>")
