nimb_test(test_serial SOURCES test_serial.cpp DEPS serial status)
