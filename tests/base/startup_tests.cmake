# startup_prog starts the way every converter starts; test_startup runs it
# in child processes and checks what it writes and how it ends.
add_executable(startup_prog startup_prog.cpp)
target_link_libraries(startup_prog PRIVATE nimb_frontend nimb_signals)
nimb_test(test_startup SOURCES test_startup.cpp)
add_dependencies(test_startup startup_prog)
target_compile_definitions(test_startup PRIVATE STARTUP_PROG="$<TARGET_FILE:startup_prog>")
