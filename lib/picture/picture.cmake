nimb_module(picture SOURCES picture.cpp)
# The reader of every kind, by file type; each picture kind adds its reader here.
nimb_module(picture_load SOURCES picture_load.cpp DEPS picture xvpbm xvgif xvjpeg xvtiff)
nimb_module(xvpbm SOURCES xvpbm.cpp DEPS picture memory)
nimb_module(xvgif SOURCES xvgif.cpp DEPS picture)
nimb_module(xvgifwr SOURCES xvgifwr.cpp DEPS picture)
nimb_module(xv24to8 SOURCES xv24to8.cpp DEPS picture memory)
# JPEG through Debian's libjpeg-turbo, linked only by the JPEG reader.
find_package(JPEG REQUIRED)
nimb_module(xvjpeg SOURCES xvjpeg.cpp DEPS picture LIBS JPEG::JPEG)
# TIFF through Debian's libtiff, linked only by the TIFF reader and its getter.
find_package(TIFF REQUIRED)
nimb_module(tiff_getter SOURCES tiff_getter.cpp LIBS TIFF::TIFF)
nimb_module(xvtiff SOURCES xvtiff.cpp DEPS picture tiff_getter xv24to8 LIBS TIFF::TIFF)
