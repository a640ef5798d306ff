# hdfsatimport's readers of HDF dump texts.
nimb_fuzz_target(fuzz_hdfsat_dump SOURCES hdfsat_dump_fuzz.cpp fuzz_support.cpp DEPS hdfsatimport_core
  DICT hdfsat_dump.dict)
