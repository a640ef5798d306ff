# Runs a program of the suite as a child process (every program's end-to-end tests).
nimb_module(program_runner SOURCES program_runner.cpp)
target_include_directories(nimb_program_runner PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(nimb_program_runner PUBLIC GTest::gtest)
target_compile_definitions(nimb_program_runner PRIVATE NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# A program with deliberate memory errors behind switches (never installed),
# and the test that shows the sanitizer build fails a test on them.
add_executable(sanitizer_probe sanitizer_probe.cpp)
target_link_libraries(sanitizer_probe PRIVATE nimb_signals nimb_frontend)
nimb_test(test_sanitizer_exits SOURCES test_sanitizer_exits.cpp DEPS program_runner)
target_compile_definitions(test_sanitizer_exits PRIVATE SANITIZER_PROBE="$<TARGET_FILE:sanitizer_probe>")
add_dependencies(test_sanitizer_exits sanitizer_probe)

# Independent GIF decoders (netpbm, python3-pil) for the GIF tests.
nimb_module(gif_decoders SOURCES gif_decoders.cpp)
target_include_directories(nimb_gif_decoders PUBLIC ${PROJECT_SOURCE_DIR}/tests)
