nimb_fuzz_target(fuzz_pbm SOURCES pbm_fuzz.cpp fuzz_support.cpp DEPS xvpbm picture DICT pbm.dict)
nimb_fuzz_target(fuzz_gif SOURCES gif_fuzz.cpp DEPS xvgif picture DICT gif.dict)
nimb_fuzz_target(fuzz_jpeg SOURCES jpeg_fuzz.cpp fuzz_support.cpp DEPS xvjpeg picture DICT jpeg.dict)
nimb_fuzz_target(fuzz_tiff SOURCES tiff_fuzz.cpp fuzz_support.cpp DEPS xvtiff picture DICT tiff.dict)
