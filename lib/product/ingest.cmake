nimb_module(ingest SOURCES ingest.cpp DEPS status mapfile time angles prf mask product_types)
