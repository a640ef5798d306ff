nimb_test(test_product_types SOURCES test_product_types.cpp DEPS product_types status time)
