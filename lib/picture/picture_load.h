// Loading a picture of any kind this build reads, by its detected kind.
// Kept apart from the picture record so that a program that reads only the
// PBM family links no other reader and no decoding library.
#pragma once

#include "picture/picture.h"

// Calls the reader of the kind (GIF, the PBM family, JPEG, TIFF); any kind
// without a reader gives 0 without a call.  1 on success.
int load_by_file_type(const char* path, int type, picture* pic);

// Detection and loading with messages on standard output: the messages of
// get_picture_format for an unreadable or unknown file, "Couldn't load file
// '<path>'.\n" when the reader fails, and "Image size '0x0' not allowed."
// when the picture has no width or no height.  1 only when the reader
// succeeded and the picture has both.
int load_picture_file(const char* path, picture* pic);
