nimb_module(setup_engine SOURCES setup_engine.cpp DEPS status text frontend)
nimb_module(setup_schema SOURCES setup_walker.cpp schema_tables.cpp DEPS setup_engine)
nimb_module(setup_files SOURCES setup_files.cpp DEPS setup_engine files)
nimb_module(setup_color SOURCES color_setup.cpp DEPS setup_schema setup_files)
