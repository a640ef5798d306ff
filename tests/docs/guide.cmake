# The user guide's pages (docs/programs/) against the built programs: each
# page names every option of its program's usage text and every keyword of its
# configuration reader, and its worked example runs as written.
get_property(_guide_programs GLOBAL PROPERTY NIMB_PROGRAMS)

nimb_test(test_guide_pages SOURCES guide_check.cpp test_guide_pages.cpp DEPS program_runner)
add_dependencies(test_guide_pages ${_guide_programs})

nimb_test(test_guide_examples SOURCES guide_check.cpp test_guide_examples.cpp DEPS program_runner TIMEOUT 300)
add_dependencies(test_guide_examples ${_guide_programs} make_uf_sample make_rainbow_sample hdf_sat_fixture)

# The tests are one per page, listed when the test programs are linked: a
# page added or changed relinks them, so the list follows the pages.
file(GLOB _guide_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/programs/*.md)
set_property(TARGET test_guide_pages test_guide_examples APPEND PROPERTY LINK_DEPENDS ${_guide_pages})
