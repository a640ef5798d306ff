nimb_test(test_text SOURCES test_text.cpp DEPS text)
