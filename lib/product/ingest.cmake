nimb_module(ingest SOURCES ingest.cpp DEPS status mapfile time angles prf mask data_type_names)
