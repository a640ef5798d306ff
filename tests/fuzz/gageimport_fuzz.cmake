# gageimport's gauge-list lines.
nimb_fuzz_target(fuzz_gauge SOURCES gauge_fuzz.cpp fuzz_support.cpp DEPS gageimport_core DICT gauge.dict)
