# rainbowimport's header scan and checks.
nimb_fuzz_target(fuzz_rainbow SOURCES rainbow_fuzz.cpp DEPS rainbow_core DICT rainbow.dict)
if(NIMB_FUZZ)
  add_executable(make_rainbow_seeds make_rainbow_seeds.cpp)
  target_link_libraries(make_rainbow_seeds PRIVATE nimb_testsupport_rainbow)
  add_dependencies(fuzz_seed_tools make_rainbow_seeds)
endif()
