nimb_test(test_descriptor SOURCES test_descriptor.cpp DEPS odim_descriptor geometry projection)
