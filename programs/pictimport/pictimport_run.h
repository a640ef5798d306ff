// pictimport's conversion: any picture (GIF, JPEG, TIFF or PBM family) into an
// IMAGE product that carries a GIF.  A non-GIF input is rewritten as GIF:
// the GIF is written beside it under a temporary name, embedded from there,
// and renamed over the input only once the product is in place, so a run
// that fails leaves the user's picture byte for byte as it was.
#pragma once

#include "base/frontend.h"
#include "picture/picture.h"
#include "pictimport_conf.h"

// The whole run after start-up: the option checks, the conversion, the
// verbose lines.  Returns the exit status.
int pictimport_run(const program_options& options, pictimport_conf* conf);

// Loads the picture and, for a non-GIF input, writes it as GIF89a with a
// one-blank comment (a 24-bit picture reduced to 256 colours first) to a
// temporary beside the input, left pending for write_picture_product.  0 on
// success; 1 after logging the failure, with the input untouched.
int load_and_regif(const program_options& options, pictimport_conf* conf, picture* pic);

// The product: the header, then the bytes of the GIF input or of the
// pending GIF, written beside the output path and renamed when complete;
// then the pending GIF is renamed over the input.  0 on success; 1 after
// logging the failure, with the pending GIF removed and the input untouched.
int write_picture_product(const program_options& options, pictimport_conf* conf, const picture* pic);
