# process_helper is the program the process tests start (pipes, setgid runs,
# daemons).
add_executable(process_helper process_helper.cpp)
target_link_libraries(process_helper PRIVATE nimb_process)
nimb_test(test_process SOURCES test_process.cpp DEPS process time)
add_dependencies(test_process process_helper)
target_compile_definitions(test_process PRIVATE PROCESS_HELPER="$<TARGET_FILE:process_helper>")
nimb_test(test_settime SOURCES test_settime.cpp DEPS time process)
