// pictimport's conversion: any picture (GIF, JPEG, TIFF or PBM family) into an
// IMAGE product that carries a GIF.  A non-GIF input is rewritten as GIF at
// its own path first; the GIF replaces the input only when it is complete,
// so a failure leaves the user's picture as it was.
#pragma once

#include "base/frontend.h"
#include "picture/picture.h"
#include "pictimport_conf.h"

// The whole run after start-up: the option checks, the conversion, the
// verbose lines.  Returns the exit status.
int pictimport_run(const program_options& options, pictimport_conf* conf);

// Loads the picture and rewrites a non-GIF input as GIF89a with a
// one-blank comment (a 24-bit picture reduced to 256 colours first).  0 on
// success; 1 after logging the failure, with the input untouched.
int load_and_regif(const program_options& options, pictimport_conf* conf, picture* pic);

// The product: the header, then the input file's bytes, written beside the
// output path and renamed when complete.  0 on success; 1 after logging the
// failure.
int write_picture_product(const program_options& options, pictimport_conf* conf, const picture* pic);
