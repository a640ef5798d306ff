nimb_test(test_ipc SOURCES test_ipc.cpp DEPS ipc time)
