nimb_test(test_records SOURCES test_records.cpp test_records_builder.cpp DEPS records time text)
