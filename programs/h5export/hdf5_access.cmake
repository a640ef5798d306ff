find_package(HDF5 REQUIRED COMPONENTS C)
find_package(ZLIB REQUIRED)
nimb_module(h5_access SOURCES hdf5_access.cpp DEPS status LIBS hdf5::hdf5 ZLIB::ZLIB)
# Users include "hdf5_access.h" (and the other h5export headers) by name.
target_include_directories(nimb_h5_access PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
