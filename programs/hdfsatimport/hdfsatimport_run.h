// hdfsatimport's conversion: the HDF dump tool run once per item of the
// image (projection, acquisition time, centre, resolution, size, bytes), its
// dumps read, and a USER image product written from them, placed on the map
// like satimport's.
#pragma once

#include "base/frontend.h"
#include "base/ymds_record.h"
#include "hdfsatimport_conf.h"

// The whole run after start-up: the verbose line, the option checks, the
// dumps and the product.  Returns the exit status.
int hdfsatimport_run(const program_options& options, hdfsatimport_conf* conf);

// Runs the seven dumps of options.input_path, each with
// "$NIMB_ROOT/config_template/extras/hdp" as its own process (no shell), its
// standard output copied through a pipe into a file made exclusively in the
// run's private temporary directory, and reads them into conf and
// *acquisition (UTC).  A missing proj4 name leaves AED with a warning; any
// other step that fails or whose dump does not hold a valid value is
// reported and gives false, as do an unset NIMB_ROOT or NIMB_TEMP and a dump
// that cannot be written (its failure's status with the dump's path last).
// The image dump stays for the writer.
bool dump_hdf_attributes(const program_options& options, ymds_time* acquisition, hdfsatimport_conf* conf);

// Solves the grid of the conf->columns x conf->rows image in place: the
// reference point, cell sizes and radar position.  An unsolvable geometry
// is reported on standard error and leaves cell sizes 0 and the radar at
// (0, 0); the image keeps its size.
void hdf_image_geometry(hdfsatimport_conf* conf);

// Writes the product: the header, then the image rows in dump order with
// every 255 written as 254, under a temporary name beside the output path.
// Every failure is logged with a line beginning "ERROR:"; returns 0 on
// success, 1 on failure (nothing new left behind).
int write_image_product(const program_options& options, const ymds_time& acquisition, hdfsatimport_conf* conf);

// The run's exit handler: removes the private directory with every dump in it.
void remove_image_dump();
