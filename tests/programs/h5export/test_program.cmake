nimb_test(test_program SOURCES test_program.cpp)
add_dependencies(test_program h5export nimb_catalogues)
