# Linked whole into every program (nimb_program), so that its handler is
# installed at load time; an object library, since a static library's object
# with no symbol referenced would be left out.
add_library(nimb_memory_guard OBJECT memory_guard.cpp)
target_include_directories(nimb_memory_guard PUBLIC ${PROJECT_SOURCE_DIR}/lib)
target_link_libraries(nimb_memory_guard PUBLIC nimb_status nimb_exit_cleanup)
