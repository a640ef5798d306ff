nimb_test(test_angles SOURCES test_angles.cpp DEPS angles)
