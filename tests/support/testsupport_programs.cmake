# The sixteen programs' runs on inputs made at test time (program_cases.h),
# for the tests that run every program the same way (none in the fuzzing
# build).
if(NOT NIMB_FUZZ)
  set(_nimb_case_programs h5export bufrexport bufrimport gribexport asterixexport adidsexport ufexport ufimport
      archive2export rainbowimport satimport pictimport hdfsatimport gageimport gageadjust vilconvert)
  nimb_module(testsupport_programs SOURCES program_cases.cpp DEPS program_runner testsupport_rainbow)
  foreach(p IN LISTS _nimb_case_programs)
    string(TOUPPER ${p} _upper)
    target_compile_definitions(nimb_testsupport_programs PRIVATE ${_upper}_PROG="$<TARGET_FILE:${p}>")
    add_dependencies(nimb_testsupport_programs ${p})
  endforeach()
  target_compile_definitions(nimb_testsupport_programs PRIVATE NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MAKE_UF_SAMPLE="$<TARGET_FILE:make_uf_sample>" HDF_SAT_FIXTURE="$<TARGET_FILE:hdf_sat_fixture>")
  add_dependencies(nimb_testsupport_programs make_uf_sample hdf_sat_fixture)
endif()
