nimb_module(pictimport_core SOURCES pictimport_conf.cpp pictimport_run.cpp
  DEPS picture xvpbm xvgif xvgifwr xvjpeg xvtiff xv24to8 user_image records mapfile frontend logline files text time status)
target_include_directories(nimb_pictimport_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
nimb_program(pictimport SOURCES main.cpp DEPS pictimport_core frontend exit_cleanup)
