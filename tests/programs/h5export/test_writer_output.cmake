nimb_test(test_writer_output SOURCES test_writer_output.cpp DEPS odim_writer signals)
