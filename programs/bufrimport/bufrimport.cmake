nimb_program(bufrimport SOURCES main.cpp DEPS bufr_import bufr_conf setup_color setup_schema setup_engine mapfile
  frontend signals status STATIC_RUNTIME)
