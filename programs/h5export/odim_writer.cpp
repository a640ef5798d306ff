// The ODIM file writer of h5export (see odim_writer.h).
#include "odim_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_cleanup.h"
#include "base/logline.h"
#include "base/status_codes.h"
#include "hdf5_access.h"
#include "odim_vocab.h"
#include "product/data_types.h"
#include "product/product_input.h"
#include "product/product_type_codes.h"
#include "product/value_coding.h"

namespace {

// ---- Log lines --------------------------------------------------------------


// ---- Profile quantities -----------------------------------------------------

// One quantity of a vertical profile, in the order of the datasets: its
// flag bit, its code in the level record, the data type of that code,
// whether the wind or the reflectivity sample count qualifies it, and its
// array in the descriptor.
struct profile_quantity {
    const char* name;
    uint32_t bit;
    int16_t vvp_level_record::*code;
    int data_type;
    bool wind;
    float (odim_profile::*values)[ODIM_MAX_LEVELS];
};

constexpr profile_quantity PROFILE_QUANTITIES[] = {
    {"ff", VVP_FF, &vvp_level_record::ff, DT_SPEED, true, &odim_profile::ff},
    {"dd", VVP_DD, &vvp_level_record::dd, DT_DIRECT, true, &odim_profile::dd},
    {"ff_dev", VVP_FF_DEV, &vvp_level_record::ff_dev, DT_SPEED, true, &odim_profile::ff_dev},
    {"dd_dev", VVP_DD_DEV, &vvp_level_record::dd_dev, DT_DIRECT, true, &odim_profile::dd_dev},
    {"dbz", VVP_DBZ, &vvp_level_record::dbz, DT_DBZ2, false, &odim_profile::dbz},
    {"dbz_dev", VVP_DBZ_DEV, &vvp_level_record::dbz_dev, DT_DBZ2, false, &odim_profile::dbz_dev},
    {"z", VVP_Z, &vvp_level_record::z, DT_DBZ2, false, &odim_profile::z},
    {"z_dev", VVP_Z_DEV, &vvp_level_record::z_dev, DT_DBZ2, false, &odim_profile::z_dev},
    {"w", VVP_W, &vvp_level_record::w, DT_VERT_V, true, &odim_profile::w},
    {"w_dev", VVP_W_DEV, &vvp_level_record::w_dev, DT_VERT_V, true, &odim_profile::w_dev},
    {"div", VVP_DIV, &vvp_level_record::div, DT_DIVERG, true, &odim_profile::div},
    {"div_dev", VVP_DIV_DEV, &vvp_level_record::div_dev, DT_DIVERG, true, &odim_profile::div_dev},
    {"def", VVP_DEF, &vvp_level_record::def, DT_DEFORM, true, &odim_profile::def},
    {"def_dev", VVP_DEF_DEV, &vvp_level_record::def_dev, DT_DEFORM, true, &odim_profile::def_dev},
    {"ad", VVP_AD, &vvp_level_record::ad, DT_AXIS, true, &odim_profile::ad},
    {"ad_dev", VVP_AD_DEV, &vvp_level_record::ad_dev, DT_AXIS, true, &odim_profile::ad_dev},
};

const product_header* header_of(const uint8_t* product) { return reinterpret_cast<const product_header*>(product); }

uint32_t vvp_flags(const uint8_t* product) { return header_of(product)->config.specific.vvp.flags; }

// Levels of the profile actually held: the descriptor's count, 0 to 100.
int32_t profile_levels(const odim_descriptor* descriptor) {
    if (descriptor->levels < 0) return 0;
    return descriptor->levels > ODIM_MAX_LEVELS ? ODIM_MAX_LEVELS : descriptor->levels;
}

bool is_image_object(int32_t object_code) {
    return object_code == ODIM_IMAGE || object_code == ODIM_COMP || object_code == ODIM_XSEC;
}

// ---- Writing ------------------------------------------------------------------

status_code write_root_what(hid_t file, const odim_descriptor* d) {
    return h5_with_new_group(file, "/what", [d](hid_t g) {
        h5_write_chain ok;
        const bool volume = d->object_code == ODIM_PVOL || d->object_code == ODIM_SCAN;
        ok(writeStrAttr(g, "object", d->object)) && (volume || ok(writeIntArr(g, "sets", d->sets))) &&
            ok(writeStrAttr(g, "version", d->version)) && ok(writeStrAttr(g, "date", d->date)) &&
            ok(writeStrAttr(g, "time", d->time));
        return ok.result;
    });
}

status_code write_root_where(hid_t file, const uint8_t* product, const odim_descriptor* d) {
    return h5_with_new_group(file, "/where", [product, d](hid_t g) {
        h5_write_chain ok;
        switch (d->object_code) {
            case ODIM_IMAGE:
            case ODIM_COMP:
                ok(writeStrAttr(g, "projdef", d->projdef)) && ok(writeIntArr(g, "xsize", d->xsize)) &&
                    ok(writeIntArr(g, "ysize", d->ysize)) && ok(writeFltAttr(g, "xscale", d->xscale)) &&
                    ok(writeFltAttr(g, "yscale", d->yscale)) && ok(writeFltAttr(g, "LL_lon", d->LL_lon)) &&
                    ok(writeFltAttr(g, "LL_lat", d->LL_lat)) && ok(writeFltAttr(g, "UR_lon", d->UR_lon)) &&
                    ok(writeFltAttr(g, "UR_lat", d->UR_lat));
                break;
            case ODIM_VP:
                ok(writeFltAttr(g, "lon", d->lon)) && ok(writeFltAttr(g, "lat", d->lat)) &&
                    ok(writeFltAttr(g, "height", d->height)) && ok(writeIntArr(g, "levels", d->levels)) &&
                    ok(writeFltAttr(g, "interval", d->interval));
                break;
            case ODIM_XSEC: {
                const int product_type = header_of(product)->config.product_type;
                ok(writeIntArr(g, "xsize", d->xsize)) && ok(writeIntArr(g, "ysize", d->ysize)) &&
                    ok(writeFltAttr(g, "xscale", d->xscale)) && ok(writeFltAttr(g, "yscale", d->yscale));
                if (product_type == PT_RHI) {
                    ok(writeFltAttr(g, "lon", d->lon)) && ok(writeFltAttr(g, "lat", d->lat)) &&
                        ok(writeFltAttr(g, "az_angle", d->az_angle)) && ok(writeFltAttr(g, "range", d->range));
                } else if (product_type == PT_XSECT) {
                    ok(writeFltAttr(g, "start_lon", d->start_lon)) && ok(writeFltAttr(g, "start_lat", d->start_lat)) &&
                        ok(writeFltAttr(g, "stop_lon", d->stop_lon)) && ok(writeFltAttr(g, "stop_lat", d->stop_lat));
                }
                break;
            }
            case ODIM_PVOL:
            case ODIM_SCAN:
                ok(writeFltAttr(g, "lon", d->lon)) && ok(writeFltAttr(g, "lat", d->lat)) &&
                    ok(writeFltAttr(g, "height", d->height));
                break;
            default:
                break;
        }
        return ok.result;
    });
}

status_code write_root_how(hid_t file, const odim_descriptor* d, const h5export_conf* conf) {
    return h5_with_new_group(file, "/how", [d, conf](hid_t g) {
        h5_write_chain ok;
        const bool volume = d->object_code == ODIM_PVOL || d->object_code == ODIM_SCAN;
        const h5_task_entry* task = find_task_area(d, conf);
        const bool has_area = task != nullptr && std::strcmp(task->area, "NONE") != 0;
        ok(writeIntArr(g, "WMO", d->WMO)) && ok(writeStrAttr(g, "place", d->place)) &&
            ok(writeIntArr(g, "startepochs", d->startepochs)) && (!has_area || ok(writeStrAttr(g, "area", task->area))) &&
            (volume || ok(writeIntArr(g, "endepochs", d->endepochs))) && ok(writeStrAttr(g, "system", d->system)) &&
            ok(writeStrAttr(g, "software", d->software)) && ok(writeFltAttr(g, "wavelength", d->wavelength)) &&
            ok(writeFltAttr(g, "pulsewidth", d->pulsewidth)) && ok(writeIntArr(g, "lowprf", d->lowprf)) &&
            ok(writeIntArr(g, "highprf", d->highprf)) &&
            ok(writeStrAttrArray(g, "nodes", &d->nodes[0][0], ODIM_NODE_SIZE, d->node_count));
        if (d->object_code == ODIM_VP) {
            ok(writeFltAttr(g, "minrange", d->minrange)) && ok(writeFltAttr(g, "maxrange", d->maxrange)) &&
                ok(writeFltAttr(g, "NI", d->NI)) && ok(writeIntArr(g, "dealiased", d->dealiased));
        }
        return ok.result;
    });
}

// The "what" group of an image or a profile; the profile has no quantity
// and no prodpar.
status_code write_data_what(hid_t file, const char* name, const odim_what* what, bool image) {
    return h5_with_new_group(file, name, [what, image](hid_t g) {
        h5_write_chain ok;
        ok(writeStrAttr(g, "product", what->product)) &&
            (!image || what->has_prodpar == 0 || ok(writeFltAttr(g, "prodpar", what->prodpar))) &&
            (!image || ok(writeStrAttr(g, "quantity", what->quantity))) &&
            ok(writeStrAttr(g, "startdate", what->startdate)) && ok(writeStrAttr(g, "starttime", what->starttime)) &&
            ok(writeStrAttr(g, "enddate", what->enddate)) && ok(writeStrAttr(g, "endtime", what->endtime)) &&
            ok(writeFltAttr(g, "gain", what->gain)) && ok(writeFltAttr(g, "offset", what->offset)) &&
            ok(writeFltAttr(g, "nodata", what->nodata)) && ok(writeFltAttr(g, "undetect", what->undetect));
        return ok.result;
    });
}

// "/image1": the image, its first stored row last (the product stores the
// bottom row first, an ODIM image begins with the top row).
status_code write_image(hid_t file, const uint8_t* product, const odim_descriptor* d) {
    const status_code result = h5_with_new_group(file, "/image1", [product, d](hid_t g) {
        if (is_16bit_data_type(header_of(product)->config.data_type) != 0) {
            return write2DUshortDset(g, "data", d->xsize, d->ysize, static_cast<const uint16_t*>(d->image_data), 1);
        }
        return write2dUcharDset(g, "data", d->xsize, d->ysize, static_cast<const uint8_t*>(d->image_data), 1);
    });
    if (result != STATUS_OK) return result;
    return write_data_what(file, "/image1/what", &d->image_what, true);
}

// "profile1": height and sample counts, then the flagged quantities.
status_code write_profile(hid_t file, const uint8_t* product, const odim_descriptor* d) {
    const int32_t levels = profile_levels(d);
    const uint32_t flags = vvp_flags(product);
    const status_code result = h5_with_new_group(file, "profile1", [d, levels, flags](hid_t g) {
        h5_write_chain ok;
        ok(write1DFltDset(g, "height", levels, d->profile.height)) && ok(write1DIntDset(g, "n", levels, d->profile.n));
        for (const profile_quantity& q : PROFILE_QUANTITIES) {
            if ((flags & q.bit) != 0 && !ok(write1DFltDset(g, q.name, levels, d->profile.*q.values))) break;
        }
        return ok.result;
    });
    if (result != STATUS_OK) return result;
    return write_data_what(file, "profile1/what", &d->profile_what, false);
}

// ---- The output file under a temporary name ----------------------------------

// The registered names; written only while nothing is registered, so the
// exit clean-up (which may run from the signal handler) sees either
// complete names or none.
char temp_directory[4096];
char temp_file[4096 + 16];
char final_path[4096];
volatile sig_atomic_t temp_registered = 0;
bool exit_handler_installed = false;

// The path a message names for path: a temporary file is named by the
// output path it stands for.
const char* shown_path(const char* path) {
    return temp_registered != 0 && std::strcmp(path, temp_file) == 0 ? final_path : path;
}

// Removes the registered file and directory; only async-signal-safe calls.
void remove_temp_output() {
    if (temp_registered == 0) return;
    temp_registered = 0;
    unlink(temp_file);
    rmdir(temp_directory);
}

// mkdtemp of temp_directory and the registration of the names, with the
// terminating signals held by the caller.
void make_temp_directory(void* error) {
    if (mkdtemp(temp_directory) == nullptr) {
        *static_cast<int*>(error) = errno;
        return;
    }
    std::snprintf(temp_file, sizeof temp_file, "%s/odim.h5", temp_directory);
    temp_registered = 1;
}

// Runs first of the exit handlers.  While the output is being written, every
// exit of this program's own is preceded by its report and the output's
// discard (or made by the signal handler or the memory guard, which report
// first too); an exit that finds the output still registered and nothing
// reported was made inside the HDF5 library, which ends the process with
// exit(-1) when it cannot register an identifier (memory exhausted).  Said
// here, the incomplete output removed, and the program ends with its own
// failure status.
void end_unannounced_library_exit() {
    if (temp_registered == 0 || reported_exit_started()) return;
    report_status_args(ST_HDF5_FAILED, 1, "the HDF5 library ended the program");
    remove_temp_output();
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace

// ---- Profile ---------------------------------------------------------------------

float vvp_value_or_undetect(int16_t code, int data_type, int32_t sample_count, float undetect) {
    const auto unsigned_code = static_cast<uint16_t>(code);
    if (sample_count <= 0 || unsigned_code == VVP_NO_VALUE) return undetect;
    return code_to_value(unsigned_code, data_type, nullptr);
}

void extract_vvp_profile(const uint8_t* product, odim_descriptor* descriptor) {
    const uint32_t flags = vvp_flags(product);
    const int32_t levels = profile_levels(descriptor);
    const float undetect = descriptor->profile_what.undetect;
    odim_profile& profile = descriptor->profile;
    for (int32_t i = 0; i < levels; ++i) {
        vvp_level_record level;
        std::memcpy(&level, product + PRODUCT_HEADER_SIZE + static_cast<std::size_t>(i) * VVP_LEVEL_RECORD_SIZE,
                    sizeof level);
        profile.n[i] = level.wind_samples;
        profile.height[i] = static_cast<float>(level.height / 100.0);
        for (const profile_quantity& q : PROFILE_QUANTITIES) {
            if ((flags & q.bit) == 0) continue;
            const int32_t samples = q.wind ? level.wind_samples : level.reflectivity_samples;
            (profile.*q.values)[i] = vvp_value_or_undetect(level.*q.code, q.data_type, samples, undetect);
        }
    }
}

status_code attach_product_data(const uint8_t* product, std::size_t product_size, odim_descriptor* descriptor,
                                const h5export_conf* conf) {
    if (is_image_object(descriptor->object_code)) {
        const int32_t xsize = descriptor->xsize;
        const int32_t ysize = descriptor->ysize;
        const int value_bytes = is_16bit_data_type(header_of(product)->config.data_type) != 0 ? 2 : 1;
        long long needed = 0;
        const int fit = check_first_layer(product_size, xsize, ysize, value_bytes, &needed);
        if (fit == 1) {
            log_printf(conf, "Error: Product size %d x %d has no pixels\n", xsize, ysize);
            return ST_GENERAL_FAILURE;
        }
        if (fit == 2) {
            log_printf(conf, "Error: Product is truncated: %zu bytes, its %d x %d image needs %lld\n", product_size,
                       xsize, ysize, needed);
            return ST_GENERAL_FAILURE;
        }
        descriptor->image_data = product + PRODUCT_HEADER_SIZE;
    } else if (descriptor->object_code == ODIM_VP) {
        const int32_t levels = profile_levels(descriptor);
        if (levels <= 0) {
            log_printf(conf, "Error: Wind profile has no levels (%d)\n", descriptor->levels);
            return ST_GENERAL_FAILURE;
        }
        const long long needed = PRODUCT_HEADER_SIZE + static_cast<long long>(levels) * VVP_LEVEL_RECORD_SIZE;
        if (static_cast<unsigned long long>(needed) > product_size) {
            log_printf(conf, "Error: Product is truncated: %zu bytes, its %d profile levels need %lld\n",
                       product_size, levels, needed);
            return ST_GENERAL_FAILURE;
        }
        extract_vvp_profile(product, descriptor);
    }
    return STATUS_OK;
}

status_code write_odim_file(const uint8_t* product, odim_descriptor* descriptor, const h5export_conf* conf,
                            const char* path) {
    if (is_image_object(descriptor->object_code) &&
        (descriptor->image_data == nullptr || descriptor->xsize <= 0 || descriptor->ysize <= 0)) {
        log_printf(conf, "Error: No image data to write to %s\n", path);
        return ST_GENERAL_FAILURE;
    }
    hid_t file = -1;
    status_code result = h5_create_odim_file(path, &file);
    if (result == STATUS_OK) {
        h5_write_chain ok;
        ok(write_root_what(file, descriptor)) && ok(write_root_where(file, product, descriptor)) &&
            ok(write_root_how(file, descriptor, conf));
        if (is_image_object(descriptor->object_code)) {
            ok(write_image(file, product, descriptor));
        } else if (descriptor->object_code == ODIM_VP) {
            ok(write_profile(file, product, descriptor));
        }
        // Closing the file writes what the library still holds: a full disk
        // or a file past the 4-byte addresses shows here.
        const status_code closed = h5_close_file(file);
        result = ok.result != STATUS_OK ? ok.result : closed;
    }
    if (result != STATUS_OK) {
        log_printf(conf, "Error: Can not write HDF5 file %s: %s\n", shown_path(path), h5_status_text(result));
        log_system_reason(path);
    }
    return result;
}

void log_system_reason(const char* path) {
    const int error = h5_system_error();
    if (error != 0) report_status(status_from_errno_text(error, 1, shown_path(path)));
}

// ---- The output file under a temporary name ------------------------------------

status_code odim_output_begin(const char* output_path, const h5export_conf* conf) {
    odim_output_discard();
    const char* slash = std::strrchr(output_path, '/');
    const std::size_t directory_length = slash != nullptr ? static_cast<std::size_t>(slash - output_path) + 1 : 0;
    static constexpr char TEMPLATE[] = ".h5export-XXXXXX";
    if (directory_length + sizeof TEMPLATE > sizeof temp_directory ||
        std::strlen(output_path) >= sizeof final_path) {
        log_printf(conf, "Error: Output path is too long: %s\n", output_path);
        return ST_GENERAL_FAILURE;
    }
    std::memcpy(temp_directory, output_path, directory_length);
    std::memcpy(temp_directory + directory_length, TEMPLATE, sizeof TEMPLATE);
    if (!exit_handler_installed) {
        // The HDF5 library's own exit handler would close every file still
        // open; after a failed write (a full disk) that close crashes inside
        // the library.  A file still open at exit is an incomplete one, which
        // our handler removes, so the library's handler is not installed
        // (this must come before the library's first use).
        H5dont_atexit();
        if (!register_exit_cleanup(remove_temp_output) || std::atexit(end_unannounced_library_exit) != 0) {
            log_printf(conf, "Error: Can not install the exit handler for %s\n", output_path);
            return ST_GENERAL_FAILURE;
        }
        exit_handler_installed = true;
    }
    std::strcpy(final_path, output_path);
    // The directory is made and registered as one step: a signal finds
    // either nothing made or a directory the clean-up removes.
    int error = 0;
    without_terminating_signals(make_temp_directory, &error);
    if (error != 0) {
        log_printf(conf, "Error: Can not create the output file %s: %s\n", output_path, std::strerror(error));
        return status_from_errno(error);
    }
    return STATUS_OK;
}

const char* odim_output_temp_path() { return temp_registered != 0 ? temp_file : ""; }

status_code odim_output_commit(const h5export_conf* conf) {
    if (temp_registered == 0) {
        log_printf(conf, "Error: No output file to complete\n");
        return ST_GENERAL_FAILURE;
    }
    // The data reach the disk before the name does, so a crash never leaves
    // a truncated file under the output name.
    const int fd = open(temp_file, O_RDONLY | O_CLOEXEC);
    int error = 0;
    if (fd < 0 || fsync(fd) != 0) error = errno;
    if (fd >= 0) close(fd);
    if (error == 0) {
        // From the rename on, the run ends with its own status whatever
        // signal comes: the output is in place.
        hold_terminating_signals();
        if (rename(temp_file, final_path) != 0) error = errno;
    }
    if (error != 0) {
        log_printf(conf, "Error: Can not create the output file %s: %s\n", final_path, std::strerror(error));
        odim_output_discard();
        return status_from_errno(error);
    }
    temp_registered = 0;
    rmdir(temp_directory);
    return STATUS_OK;
}

void odim_output_discard() { remove_temp_output(); }
