nimb_test(test_exit_cleanup SOURCES test_exit_cleanup.cpp DEPS exit_cleanup)
