find_package(HDF5 REQUIRED COMPONENTS C)
# The chunks are compressed with libdeflate (zlib format); zlib itself stays
# for HDF5's reading side and the tests.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
endif()
if(TARGET PkgConfig::LIBDEFLATE)
  set(NIMB_LIBDEFLATE PkgConfig::LIBDEFLATE)
else()
  find_library(NIMB_LIBDEFLATE NAMES deflate REQUIRED)
  find_path(NIMB_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
endif()
nimb_module(h5_access SOURCES hdf5_access.cpp DEPS status memory LIBS hdf5::hdf5 ${NIMB_LIBDEFLATE})
# Users include "hdf5_access.h" (and the other h5export headers) by name.
target_include_directories(nimb_h5_access PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
if(NIMB_LIBDEFLATE_INCLUDE)
  target_include_directories(nimb_h5_access PRIVATE ${NIMB_LIBDEFLATE_INCLUDE})
endif()
