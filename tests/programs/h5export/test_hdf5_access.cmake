find_package(ZLIB REQUIRED)
nimb_test(test_hdf5_access SOURCES test_hdf5_access.cpp DEPS h5_access status LIBS ZLIB::ZLIB)
