# Runs a program of the suite as a child process (every program's end-to-end tests).
nimb_module(program_runner SOURCES program_runner.cpp)
target_include_directories(nimb_program_runner PUBLIC ${PROJECT_SOURCE_DIR}/tests)
