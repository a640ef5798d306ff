# The message catalogues: one gencat source "nimb_signal<facility>.msg" per
# facility, kept beside the library that raises its codes and compiled at
# build time into <build>/nls/C/nimb_signal<facility>.cat.  The programs find
# them with NIMB_NLS=<build>/nls/ (a value ending in "/nls/" looks in its C/
# subdirectory), and an installation with NIMB_NLS=<prefix>/share/nimb/nls/.
# The target nimb_catalogues builds them all and is part of every build.

find_program(NIMB_GENCAT gencat REQUIRED
  DOC "The C library's message catalogue compiler (Debian: libc-dev-bin)")

set(NIMB_NLS_DIR ${PROJECT_BINARY_DIR}/nls/C)
add_custom_target(nimb_catalogues ALL)

# nimb_catalogue(<facility>): compiles nimb_signal<facility>.msg of the
# calling directory and installs the catalogue.
function(nimb_catalogue facility)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/nimb_signal${facility}.msg)
  set(catalogue ${NIMB_NLS_DIR}/nimb_signal${facility}.cat)
  # gencat merges into an existing output file: build a fresh one each time.
  add_custom_command(OUTPUT ${catalogue}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NIMB_NLS_DIR}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${catalogue}.new
    COMMAND ${NIMB_GENCAT} ${catalogue}.new ${source}
    COMMAND ${CMAKE_COMMAND} -E rename ${catalogue}.new ${catalogue}
    DEPENDS ${source}
    COMMENT "Compiling the message catalogue of facility ${facility}"
    VERBATIM)
  add_custom_target(nimb_catalogue_${facility} DEPENDS ${catalogue})
  add_dependencies(nimb_catalogues nimb_catalogue_${facility})
  install(FILES ${catalogue} DESTINATION ${CMAKE_INSTALL_DATADIR}/nimb/nls/C)
endfunction()
