nimb_test(test_setup_text SOURCES test_setup_text.cpp DEPS setup_schema)
nimb_test(test_color_schema SOURCES test_color_schema.cpp DEPS setup_schema)
nimb_test(test_setup_files SOURCES test_setup_files.cpp DEPS setup_color)
