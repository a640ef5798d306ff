nimb_test(test_ingest SOURCES test_ingest.cpp DEPS ingest)
