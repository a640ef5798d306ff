nimb_module(logline SOURCES logline.cpp DEPS time frontend text)
