nimb_test(test_setup_text SOURCES test_setup_text.cpp DEPS setup_schema)
nimb_test(test_color_schema SOURCES test_color_schema.cpp DEPS setup_schema)
nimb_test(test_setup_files SOURCES test_setup_files.cpp DEPS setup_color)
nimb_test(test_setup_schema SOURCES test_setup_schema.cpp DEPS setup_schema setup_files)

# The checked-in structs and field tables must be what the generator makes
# of the schema tables today.
add_test(NAME setup_schema_generated
         COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/lib/setup/schema/generate.py
                 --out ${CMAKE_CURRENT_BINARY_DIR}/setup_generated --compare ${PROJECT_SOURCE_DIR}/lib/setup)
nimb_test(test_setup_compare SOURCES test_setup_compare.cpp DEPS setup_compare setup_color)
nimb_test(test_setup_remote SOURCES test_setup_remote.cpp DEPS setup_color setup_remote signals)
