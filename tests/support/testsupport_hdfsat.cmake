# The HDF4 satellite-image maker of the hdfsatimport tests and benchmark,
# built against the HDF library (a test tool only: no sanitizer of its own,
# the library's allocations are not ours to check).
add_executable(hdf_sat_fixture hdf_sat_fixture.c)
target_include_directories(hdf_sat_fixture PRIVATE /usr/include/hdf)
target_link_libraries(hdf_sat_fixture PRIVATE mfhdf df)
target_compile_options(hdf_sat_fixture PRIVATE -fno-sanitize=all)
target_link_options(hdf_sat_fixture PRIVATE -fno-sanitize=all)
