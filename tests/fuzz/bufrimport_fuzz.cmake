nimb_fuzz_target(fuzz_bufrimport SOURCES bufrimport_fuzz.cpp fuzz_support.cpp DEPS bufr_import DICT bufrimport.dict)
if(NIMB_FUZZ)
  target_compile_definitions(fuzz_bufrimport PRIVATE NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
