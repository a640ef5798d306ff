nimb_module(records SOURCES product_records.cpp DEPS time text)
