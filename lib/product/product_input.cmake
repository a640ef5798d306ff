nimb_module(product_input SOURCES product_input.cpp DEPS records files status frontend logline text)
