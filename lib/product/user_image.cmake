nimb_module(user_image SOURCES user_image.cpp DEPS records projection angles memory LIBS m)
