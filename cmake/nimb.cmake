# Build helpers shared by every directory.
#
# Each module of a library lives in its own fragment "<module>.cmake" beside
# its sources and declares itself with nimb_module(); the directory's
# CMakeLists.txt includes every fragment it finds.  A module is a static
# library named nimb_<module>, so a program links only the modules it uses.

# nimb_module(<name> SOURCES <files...> [DEPS <modules...>] [LIBS <targets...>])
function(nimb_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(nimb_${name} STATIC ${M_SOURCES})
  target_include_directories(nimb_${name} PUBLIC ${PROJECT_SOURCE_DIR}/lib)
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(nimb_${name} PUBLIC nimb_${d})
  endforeach()
  if(M_LIBS)
    target_link_libraries(nimb_${name} PUBLIC ${M_LIBS})
  endif()
endfunction()

# nimb_program(<name> SOURCES <files...> [DEPS <modules...>] [LIBS <targets...>]
#              [STATIC_RUNTIME])
# A program of the suite: installed into <prefix>/bin, carrying its modules
# statically, and listed in the global property NIMB_PROGRAMS.
# STATIC_RUNTIME is for programs a chain starts once per incoming file, where
# start-up counts: with the C++ runtime linked in, only the few routines used
# are loaded instead of the shared library's relocations and pages at every
# start.  The sanitizer and fuzzing builds keep the shared runtime their
# interceptors expect.
function(nimb_program name)
  cmake_parse_arguments(M "STATIC_RUNTIME" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_executable(${name} ${M_SOURCES})
  if(M_STATIC_RUNTIME AND NOT NIMB_SANITIZE AND NOT NIMB_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY NIMB_PROGRAMS ${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/lib ${CMAKE_CURRENT_SOURCE_DIR})
  # Memory exhaustion ends every program the same way (lib/base/memory_guard.h).
  target_link_libraries(${name} PRIVATE nimb_memory_guard)
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(${name} PRIVATE nimb_${d})
  endforeach()
  if(M_LIBS)
    target_link_libraries(${name} PRIVATE ${M_LIBS})
  endif()
endfunction()

# The sanitizer build's options, read from one file that scripts/test.sh reads
# too: a sanitizer report ends a process with a status of its own (86 for
# AddressSanitizer and LeakSanitizer, 87 for UndefinedBehaviorSanitizer),
# never the 1 that every refusal gives.
set(NIMB_SANITIZER_ENV "")
if(NIMB_SANITIZE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.txt NIMB_SANITIZER_ENV)
endif()

# nimb_test(<name> SOURCES <files...> [DEPS <modules...>] [LIBS <targets...>]
#           [ENV <VAR=value...>] [TIMEOUT <seconds>])
# A GoogleTest program; every test case runs as its own process, so module
# state starts fresh in each case.
# Declares nothing in a build without tests (BUILD_TESTING OFF).
function(nimb_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(M "" "TIMEOUT" "SOURCES;DEPS;LIBS;ENV" ${ARGN})
  if(NOT M_TIMEOUT)
    set(M_TIMEOUT 120)
  endif()
  add_executable(${name} ${M_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR}/tests)
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(${name} PRIVATE nimb_${d})
  endforeach()
  target_link_libraries(${name} PRIVATE ${M_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    NIMB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NIMB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Every test process runs under a fixed environment (TZ, locale and the
  # test's own variables, no inherited NIMB_ directories): the test
  # program is started through env(1).
  set(_nimb_env /usr/bin/env -u NIMB_CONFIG -u NIMB_BIN -u NIMB_LOG -u NIMB_NLS -u NIMB_TEMP -u NIMB_SETUP_SEED TZ=UTC LC_ALL=C
      ${NIMB_SANITIZER_ENV} ${M_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${_nimb_env}")
  if(NIMB_SANITIZE)
    target_compile_definitions(${name} PRIVATE NIMB_SANITIZED_BUILD=1)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${M_TIMEOUT})
endfunction()

# nimb_fuzz_target(<name> SOURCES <files...> [DEPS <modules...>] [LIBS <targets...>]
#                  [DICT <file>] [EXTRA])
# A libFuzzer target of the NIMB_FUZZ build (nothing in other builds): linked
# with the fuzzer's main, listed in the file fuzz_targets.txt of the build
# directory with its dictionary, and built by the target "fuzz_all".  Its
# seeds come from tests/fuzz/seeds.sh, by target name.  An EXTRA target is
# run by scripts/fuzz only when named.
function(nimb_fuzz_target name)
  if(NOT NIMB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(M "EXTRA" "DICT" "SOURCES;DEPS;LIBS" ${ARGN})
  add_executable(${name} ${M_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR}/tests
                                             ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(${name} PRIVATE nimb_${d})
  endforeach()
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
    file(WRITE ${PROJECT_BINARY_DIR}/fuzz_targets.txt "")
  endif()
  add_dependencies(fuzz_all ${name})
  set(dict "-")
  if(M_DICT)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${M_DICT})
  endif()
  set(flag "")
  if(M_EXTRA)
    set(flag " extra")
  endif()
  # One line a target: its name, its dictionary ("-" for none), "extra".
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz_targets.txt "${name} ${dict}${flag}\n")
endfunction()

# Includes every "*.cmake" fragment of the calling directory.
macro(nimb_include_fragments)
  file(GLOB _nimb_frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _nimb_frags)
  foreach(_f IN LISTS _nimb_frags)
    include(${_f})
  endforeach()
endmacro()

# Adds every subdirectory of the calling directory that has a CMakeLists.txt.
macro(nimb_add_subdirectories)
  file(GLOB _nimb_subs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _nimb_subs)
  foreach(_s IN LISTS _nimb_subs)
    if(IS_DIRECTORY ${_s} AND EXISTS ${_s}/CMakeLists.txt)
      add_subdirectory(${_s})
    endif()
  endforeach()
endmacro()
