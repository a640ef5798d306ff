find_package(HDF5 REQUIRED COMPONENTS C)
nimb_module(h5_access SOURCES hdf5_access.cpp DEPS status LIBS hdf5::hdf5)
