nimb_test(test_frontend SOURCES test_frontend.cpp DEPS frontend)
