nimb_test(test_vocab SOURCES test_vocab.cpp DEPS odim_vocab value_coding angles)
