nimb_test(test_user_image SOURCES test_user_image.cpp DEPS user_image)
