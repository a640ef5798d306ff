nimb_test(test_projection SOURCES test_projection.cpp DEPS projection)
nimb_test(test_projection_proj SOURCES test_projection_proj.cpp DEPS projection)
