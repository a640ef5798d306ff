/*
 * Converts one BUFR radar message into a product file. The message is found between "BUFR" and
 * "7777" and split into sections, then sections 3 and 4 are decoded; a callback maps each element
 * value into a bufr_image_info, while the coded image is streamed through a run-length expander
 * into a temporary file. A product header is then built from the collected fields (site, data
 * type, projection geometry, time, calibration), and the header plus the image rows, translated
 * through a level table, are written to the output. The callback reaches its info and
 * configuration through a file-scope state, so set_bufr_import_context must run before any
 * decoding.
 */
#include "bufr_import.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "base/exit_cleanup.h"
#include "base/files.h"
#include "base/latlon_text.h"
#include "base/mapfile.h"
#include "base/status_codes.h"
#include "base/tempdir.h"
#include "base/text.h"
#include "base/ymds.h"
#include "bufr/desc.h"
#include "bufr/rlenc.h"
#include "product/angles.h"
#include "product/color_from_setup.h"
#include "product/data_type_mask.h"
#include "product/data_types.h"
#include "product/geometry.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"
#include "product/projection.h"
#include "product/value_coding.h"

namespace {

constexpr double RADIANS_PER_DEGREE = 0.017453292519943278;
// A site is taken as nearest only when its great-circle range is strictly below this limit.
constexpr double NEAREST_SITE_LIMIT_KM = 1000.0;

// What the decoding walk's callback works on: the callback has no context
// argument of its own.
struct walk_state {
    // Filled in by set_bufr_import_context before each decoding; the element mappers write into
    // this record.
    bufr_image_info* info = nullptr;
    const bufr_conf* conf = nullptr;
    // Set by interpret_values before each top-level descriptor is walked; is_top uses it to tell a
    // composite site list from the message's own station.
    bufr_descriptor top{};  // the top-level descriptor being walked
};
// The one shared context for the callback; a second import in the same process overwrites it.
walk_state state;

// The exit handler's copy of the temporary image's path.
char temp_image_path[BUFR_IMPORT_PATH_SIZE] = {};

// The errno of the temporary image's file step that failed the last
// decoding (0: none did), so that the refusal names the real cause.
int image_file_error = 0;
// Keeps the cleanup registered once however many messages one process imports.
bool exit_handler_registered = false;

// Logs the text through the configuration and returns the general failure, which callers pass up
// without reporting it again.
status_code refuse(const bufr_conf* conf, const char* text) {
    bufr_conf_log(conf, text);
    return ST_GENERAL_FAILURE;
}

// Reports the specific status itself, then returns the general failure, so bufr_import_message
// does not report it twice.
status_code refuse_reported(status_code st) {
    report_status(st);
    return ST_GENERAL_FAILURE;
}

// floor(value + 0.5) when it is a number that fits an int32.
bool round_int32(double value, int32_t* out) {
    // Half-up rounding: 2.5 gives 3, -2.5 gives -2, 7.4 gives 7.
    const double r = std::floor(value + 0.5);
    // Written as a negated range test so that NaN, for which every comparison is false, is
    // rejected along with out-of-range values.
    if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX))) return false;
    *out = static_cast<int32_t>(r);
    return true;
}

// A value for a float field: finite as a float.
bool fits_float(double value) {
    // The bound sits just below the largest float, so values between it and that maximum are
    // rejected as well.
    return std::isfinite(value) && std::fabs(value) <= 3.4e38;
}

// Big-endian 24-bit field, as BUFR section lengths are stored: bytes 00 01 02 give 258.
uint32_t read24(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

bool is_top(int f, int x, int y) {
    return state.top.f == f && state.top.x == x && state.top.y == y;
}

// The take_ helpers share one contract: 0 when the value was stored and its presence flag set, 1
// when it was rejected. On rejection the field and its flag stay as they were, and the callback
// counts the descriptor as unparsed.
int take_int(double value, int32_t* field, int32_t* present) {
    int32_t whole = 0;
    if (!round_int32(value, &whole)) return 1;
    *field = whole;
    *present = 1;
    return 0;
}

int take_float(double value, float* field, int32_t* present) {
    if (!fits_float(value)) return 1;
    *field = static_cast<float>(value);
    *present = 1;
    return 0;
}

int take_optional(double value, bufr_optional_float* field) {
    return take_float(value, &field->value, &field->present);
}

// Stores the angle in radians; take_angle has no presence flag, so each caller sets its own.
int take_angle(double value, double* field) {
    if (!fits_float(value)) return 1;
    *field = value * RADIANS_PER_DEGREE;
    return 0;
}

// Within descriptor 3 21 250, block (y 1) and station (y 2) values arrive in pairs. The entry
// count advances only on the station, so a block without a station is overwritten by the next
// block.
int map_composite_element(varfl value, int y, bufr_image_info* info) {
    const bufr_conf* conf = state.conf;
    // Once the list is full every further pair is rejected, and the warning is logged only at the
    // block element, once per extra pair.
    if (info->composite_count >= BUFR_IMPORT_COMPOSITE_SITES) {
        // One warning per entry, at its block number.
        if (y == 1) bufr_conf_log(conf, "Warning: Max site count exceeded\n");
        return 1;
    }
    bufr_composite_entry& entry = info->composite[info->composite_count];
    int32_t whole = 0;
    if (!round_int32(value, &whole)) return 1;
    // composite_present is set by the first block even when its pair never completes.
    if (y == 1) {
        entry.wmo_block = whole;
        info->composite_present = 1;
    } else {
        entry.wmo_station = whole;
        ++info->composite_count;
    }
    return 0;
}

int map_level(varfl value, int y, bufr_image_info* info) {
    const bufr_conf* conf = state.conf;
    // Levels must all come from one 0 21 y element: the first one fixes y, and a level of any
    // other element is rejected with a warning.
    if (info->level_element_present && info->level_element != y) {
        bufr_conf_logf(conf, "Warning: Radar data changed from %d to %d\n", info->level_element, y);
        return 1;
    }
    if (info->level_count >= BUFR_IMPORT_LEVELS) {
        bufr_conf_log(conf, "Warning: Max level count supported by pipe exceeded\n");
        return 1;
    }
    // The level is rejected before the element is recorded, so a value that does not fit a float
    // leaves level_element unset if it came first.
    if (!fits_float(value)) return 1;
    info->level_element = y;
    info->level_element_present = 1;
    info->levels[info->level_count++] = static_cast<float>(value);
    return 0;
}

// Latitude (0 05 001 or 002) goes to the centre, or in corner mode to the corner being filled.
int map_latitude(varfl value, bufr_image_info* info) {
    // In corner mode the latitude fills the current slot without advancing the count; the
    // following longitude completes the corner.
    if (state.conf->location_corners) {
        // The longitude that follows warns of a fifth corner.
        if (info->corner_count >= BUFR_IMPORT_CORNERS) return 1;
        if (take_angle(value, &info->corner[info->corner_count].lat) != 0) return 1;
        info->corner_list_started = 1;
        return 0;
    }
    if (take_angle(value, &info->centre.lat) != 0) return 1;
    info->centre_present = 1;
    return 0;
}

int map_longitude(varfl value, bufr_image_info* info) {
    // The longitude advances corner_count, so four latitude and longitude pairs fill the four
    // slots; a fifth pair warns here.
    if (state.conf->location_corners) {
        if (info->corner_count >= BUFR_IMPORT_CORNERS) {
            bufr_conf_log(state.conf, "Warning: More than 4 corners in file.\n");
            return 1;
        }
        if (take_angle(value, &info->corner[info->corner_count].lon) != 0) return 1;
        ++info->corner_count;
        return 0;
    }
    if (take_angle(value, &info->centre.lon) != 0) return 1;
    info->centre_present = 1;
    return 0;
}

}  // namespace

// Must be called before decode_bufr_image or write_product_image, which read state.info and
// state.conf.
void set_bufr_import_context(bufr_image_info* info, const bufr_conf* conf) {
    state.info = info;
    state.conf = conf;
}

// Dispatches one decoded element on its class x and element y. A return of 0 means the value was
// used or is a known descriptor that is deliberately ignored; 1 means unparsed, which only the
// verbose log makes visible.
int map_bufr_element(varfl value, int f, int x, int y, bufr_image_info* info) {
    // Only element descriptors (f 0) carry values that map to fields.
    if (f != 0) return 1;
    switch (x) {
        case 1:
            if (y != 1 && y != 2) return 1;
            // The same 0 01 001 and 0 01 002 elements mean a composite input site inside 3 21 250
            // and the message's own station everywhere else.
            if (is_top(3, 21, 250)) return map_composite_element(value, y, info);
            return y == 1 ? take_int(value, &info->wmo_block, &info->wmo_block_present)
                          : take_int(value, &info->wmo_station, &info->wmo_station_present);
        case 2:
            switch (y) {
                // The cases returning 0 here and below are accepted without storing anything, so
                // they are not logged as unparsed.
                case 3: return 0;
                case 121: return take_optional(value, &info->frequency);
                case 125: return take_optional(value, &info->prf);
                case 135: return take_optional(value, &info->elevation);
                default: return 1;
            }
        case 4:
            switch (y) {
                case 1: return take_int(value, &info->year, &info->year_present);
                case 2: return take_int(value, &info->month, &info->month_present);
                case 3: return take_int(value, &info->day, &info->day_present);
                case 4: return take_int(value, &info->hour, &info->hour_present);
                case 5: return take_int(value, &info->minute, &info->minute_present);
                default: return 1;
            }
        case 5:
            if (y == 1 || y == 2) return map_latitude(value, info);
            if (y == 33) return take_float(value, &info->x_pixel_size, &info->x_pixel_size_present);
            return 1;
        case 6:
            if (y == 1 || y == 2) return map_longitude(value, info);
            if (y == 33) return take_float(value, &info->y_pixel_size, &info->y_pixel_size_present);
            return 1;
        case 7:
            if (y == 1) return take_optional(value, &info->station_height);
            if (y == 7) return take_optional(value, &info->height);
            return 1;
        case 21:
            return map_level(value, y, info);
        case 25:
            switch (y) {
                case 3: return take_int(value, &info->weighting, &info->weighting_present);
                case 7: return take_optional(value, &info->z_to_r_factor);
                case 8: return take_optional(value, &info->z_to_r_exponent);
                // Accepted without storing anything.
                case 6: case 9: case 10: case 11: case 12: case 13: case 15: case 16: case 17: return 0;
                default: return 1;
            }
        case 29:
            switch (y) {
                case 1: return take_int(value, &info->projection, &info->projection_present);
                case 193:
                    if (take_angle(value, &info->reference.lon) != 0) return 1;
                    info->reference_present = 1;
                    return 0;
                case 194:
                    if (take_angle(value, &info->reference.lat) != 0) return 1;
                    info->reference_present = 1;
                    return 0;
                // These projection descriptors are accepted without being stored.
                case 2: case 195: case 196: case 199: case 200: return 0;
                default: return 1;
            }
        case 30:
            switch (y) {
                case 21: return take_int(value, &info->pixels_per_row, &info->pixels_per_row_present);
                case 22: return take_int(value, &info->pixels_per_column, &info->pixels_per_column_present);
                case 31: return take_int(value, &info->picture_type, &info->picture_type_present);
                default: return 1;
            }
        case 31:
            return y == 1 ? 0 : 1;
        case 33:
            return y == 3 ? 0 : 1;
        default:
            return 1;
    }
}

// The decoder's value callback. It looks up the table entry at table_index and hands element
// entries to map_bufr_element; the result only decides whether the verbose log prints the
// descriptor.
int bufr_value_callback(varfl value, int table_index) {
    const bufr_conf* conf = state.conf;
    // An index past the loaded table is logged and not looked up.
    if (table_index >= bufr_table_count()) {
        bufr_conf_log(conf, "ProcessDesc Overflow!\n");
        return 1;
    }
    const bufr_table_entry* e = bufr_table_entry_at(table_index);
    if (e == nullptr) return 1;
    int unparsed = 1;
    // Anything that is not an f 0 element stays unparsed and, in verbose mode, is logged with the
    // top-level descriptor it came under.
    if (e->kind == BUFR_KIND_ELEMENT && e->f == 0) unparsed = map_bufr_element(value, e->f, e->x, e->y, state.info);
    if (unparsed != 0 && conf->verbose) {
        bufr_conf_logf(conf, "Unparsed Descriptor: Master: %1d %2d %3d, Value: %12.5f  %1d %2d %3d %s\n", state.top.f,
                       state.top.x, state.top.y, value, e->f, e->x, e->y,
                       e->kind == BUFR_KIND_ELEMENT ? e->element.unit : "");
    }
    // The callback returns 1 whether or not the value was mapped.
    return 1;
}

namespace {

// 3 21 192 and 3 21 193 introduce a run-length coded image; interpret_values gives the first a
// depth of 4 bits and the second 8.
bool is_image_descriptor(const bufr_descriptor& d) {
    return d.f == 3 && d.x == 21 && (d.y == 192 || d.y == 193);
}

// The image expanded as its values are decoded, so that the millions of
// values of a coded image never stand in memory.  Anything unusual about
// the image (a second one, an expansion that fails or ends elsewhere than
// its descriptor's values do) stops this decoding, and the message is
// decoded again whole, so that every message and result stays that of the
// whole-array interpretation.
struct image_diversion {
    // The temporary image file the expander writes.
    const char* path;
    rlenc_expander* expander;
    // True between a successful rlenc_expand_open and image_values_done, so a failed decoding
    // knows whether the expander must still be closed.
    bool open;
    int32_t at;      // the image's top-level position, -1 before it
    int32_t before;  // values kept before it
    int64_t taken;   // its values
};

// Called by the diverted decoder for each top-level descriptor. It returns 0 to decode normally
// and 1 to send the image's values here; -1 stops the decoding when an image was already diverted
// or the file cannot be opened.
int divert_image(void* state, const bufr_descriptor* list, int32_t at, int32_t kept) {
    auto* d = static_cast<image_diversion*>(state);
    if (!is_image_descriptor(list[at])) return 0;
    if (d->at >= 0 || rlenc_expand_open(d->expander, d->path) == 0) return -1;
    d->open = true;
    d->at = at;
    d->before = kept;
    // kept is the number of values the decoder has stored so far; interpret_values later checks
    // that its walk reaches exactly this many before the image.
    return 1;
}

int take_image_value(void* state, varfl value) {
    auto* d = static_cast<image_diversion*>(state);
    // Counted so that the values walked before the image can still see the whole-array count of
    // what follows.
    ++d->taken;
    return rlenc_expand_value(d->expander, value);
}

// Called when the decoder reaches the end of the image descriptor's values; the expander reports
// whether its run-length stream ended exactly there, and the close is given that result.
int image_values_done(void* state) {
    auto* d = static_cast<image_diversion*>(state);
    const int complete = rlenc_expand_complete(d->expander);
    d->open = false;
    return rlenc_expand_close(d->expander, d->path, complete);
}

// The interpretation walk over the decoded values: the image at list
// position image_at (when >= 0) is already expanded from the taken values
// that followed the before values kept in front of it; any other image is
// expanded here.
int interpret_values(const bufr_descriptor* list, int32_t count, const varfl* values, int32_t value_count,
                     int32_t image_at, int32_t before, int64_t taken) {
    // Returns 1 when every top-level descriptor was walked, 0 on any failure.
    bufr_image_info* info = state.info;
    // The decoding left the registers where its walk ended.
    bufr_reset_registers();
    // index is the position of the next unread value in values, advanced by the walks and by each
    // image expansion.
    int32_t index = 0;
    int64_t c = 0;
    while (c < count) {
        const bufr_descriptor d = list[c];
        state.top = d;
        // Image descriptors are not walked by the table walker; their values are expanded to the
        // temporary file, so an image counts as one top-level step.
        if (is_image_descriptor(d)) {
            info->image_depth = d.y == 192 ? 4 : 8;
            if (c == image_at) {
                // The walk before the diverted image must use exactly the values that were kept in
                // front of it; any other count means the two interpretations disagree.
                if (index != before) return 0;
            } else {
                int32_t used = 0;
                // Expands from the in-memory values into the temporary image file; used tells how
                // many values the image consumed, so the walk resumes after them.
                if (rlenc_expand_to_file(info->temp_image_path, values + index, value_count - index, &used,
                                         &image_file_error) == 0)
                    return 0;
                index += used;
            }
            info->image_present = 1;
            c += 1;
            continue;
        }
        // A replication walks its group (and its delayed factor) with it.
        int64_t span = 0;
        // A replication 1 x y takes its x following descriptors along, plus the delayed factor
        // when y is 0: 1 02 000 at position 5 gives span 3 and walks positions 5 to 8.
        if (d.f == 1) span = d.x + (d.y == 0 ? 1 : 0);
        // Clamped so that a replication near the end of the list never walks past its last
        // descriptor.
        const int64_t last = c + span < count ? c + span : count - 1;
        // Before the expanded image its values still count as left for a
        // replication's check, as they would in the whole array.
        const int walked =
            c < image_at ? bufr_walk_descriptors_before(list, static_cast<int32_t>(c), static_cast<int32_t>(last),
                                                        values, before, value_count - before + taken, &index,
                                                        bufr_value_callback)
                         : bufr_walk_descriptors(list, static_cast<int32_t>(c), static_cast<int32_t>(last), values,
                                                 value_count, &index, bufr_value_callback);
        // A failed walk ends the interpretation, and the message is refused.
        if (walked == 0) return 0;
        c += span + 1;
    }
    return 1;
}

}  // namespace

// Decodes the data sections with the image diverted to the temporary file while the values are
// decoded. If the diversion stopped the decoder, it decodes again into one array and lets
// interpret_values expand the image. Returns 1 on success.
int decode_bufr_image(const uint8_t* section3, int32_t length3, const uint8_t* section4, int32_t length4) {
    // Too large for the stack.
    static rlenc_expander expander;
    // at starts at -1, meaning no image diverted yet.
    image_diversion image{state.info->temp_image_path, &expander, false, -1, 0, 0};
    bufr_value_diversion diversion{divert_image, take_image_value, image_values_done, &image, 0};
    bufr_descriptor* list = nullptr;
    varfl* values = nullptr;
    int32_t count = 0;
    int32_t value_count = 0;
    // A file step that fails in the diverted expansion stops it, and the
    // expansion of the whole decoding meets it again.
    image_file_error = 0;
    // Section 4 is passed before section 3, the order this decoder takes.
    int ok = bufr_decode_data_sections_diverted(section4, section3, length4, length3, &list, &count, &values,
                                                &value_count, &diversion);
    if (ok == 0) {
        // A diverted expansion still open is closed as incomplete; one that finished has its file
        // removed, so the second pass starts without it.
        if (image.open) rlenc_expand_close(&expander, image.path, 0);
        else if (image.at >= 0) unlink(image.path);
        // A failure that the diversion did not cause is final.
        if (diversion.stopped == 0) return 0;
        // Decoded again whole; nothing was reported yet.
        std::free(list);
        std::free(values);
        list = nullptr;
        values = nullptr;
        // The whole decoding reports its own failure through the decoder, so only the arrays need
        // freeing here.
        if (bufr_decode_data_sections(section4, section3, length4, length3, &list, &count, &values, &value_count) ==
            0) {
            std::free(list);
            std::free(values);
            return 0;
        }
        // With at reset to -1, interpret_values expands every image from the whole array itself.
        image.at = -1;
        image.before = 0;
        image.taken = 0;
    }
    ok = interpret_values(list, count, values, value_count, image.at, image.before, image.taken);
    std::free(list);
    std::free(values);
    return ok;
}

// Locates the message as the first "BUFR" and the last "7777" after it. On "xxBUFR....7777" with
// size 14 it yields start 2, end 14 and length 12.
status_code find_bufr_message(const uint8_t* data, std::size_t size, const bufr_conf* conf, const uint8_t** message,
                              int32_t* length) {
    std::size_t start = 0;
    bool found = false;
    // The size >= 4 test keeps size - 4 from wrapping around for inputs shorter than four bytes.
    for (; size >= 4 && start <= size - 4; ++start) {
        if (std::memcmp(data + start, "BUFR", 4) == 0) {
            found = true;
            break;
        }
    }
    if (!found) return refuse(conf, "'BUFR' not found in BUFR-message!\n");
    // "7777" backward from the end, down to the bytes right after "BUFR".
    std::size_t end = size;  // one past the last '7'
    found = false;
    // The end stops at start + 8, so the "7777" cannot overlap the "BUFR" itself and a message is
    // at least 8 bytes long.
    for (; end >= start + 8; --end) {
        if (std::memcmp(data + end - 4, "7777", 4) == 0) {
            found = true;
            break;
        }
    }
    if (!found) return refuse(conf, "'7777' not found in BUFR-message!\n");
    // A message longer than an int32 length is refused with the same text as a missing end.
    if (end - start > static_cast<std::size_t>(INT32_MAX)) return refuse(conf, "'7777' not found in BUFR-message!\n");
    *message = data + start;
    *length = static_cast<int32_t>(end - start);
    return STATUS_OK;
}

// Fills the six section lengths of a message with no optional section 2 and checks that they fit.
// Returns 1 on success and 0 after printing to stderr; on failure the lengths read so far are left
// in place.
int bufr_section_lengths(const uint8_t* message, int32_t length, int32_t lengths[6]) {
    for (int i = 0; i < 6; ++i) lengths[i] = 0;
    const int64_t size = length;
    // Section 0 takes 8 bytes, and section 1's 3-byte length must follow it.
    bool ok = size >= 8 + 3;
    int64_t at = 8;
    if (ok) {
        lengths[0] = 8;
        // The edition number is octet 8 of section 0.
        const int edition = message[7];
        const int64_t l1 = read24(message + at);
        // Section 1 must hold the flags octet that announces section 2.
        const int64_t flag_octet = edition == 4 ? 10 : 8;
        // The top bit of that octet announces section 2. Messages that have one are refused, so
        // lengths[2] stays 0 and section 3 always follows section 1.
        ok = l1 >= flag_octet && at + l1 <= size && (message[at + flag_octet - 1] & 0x80) == 0;
        lengths[1] = static_cast<int32_t>(l1);
        at += l1;
    }
    if (ok) {
        ok = at + 3 <= size;
        if (ok) {
            const int64_t l3 = read24(message + at);
            // A section 3 shorter than 8 bytes, or a length that runs past the message, fails the
            // framing.
            ok = l3 >= 8 && at + l3 <= size;
            lengths[3] = static_cast<int32_t>(l3);
            at += l3;
        }
    }
    if (ok) {
        ok = at + 3 <= size;
        if (ok) {
            const int64_t l4 = read24(message + at);
            ok = l4 >= 4 && at + l4 <= size;
            lengths[4] = static_cast<int32_t>(l4);
            at += l4;
        }
    }
    if (ok) {
        // Section 5 is the 4-byte "7777"; bytes after it within length are tolerated.
        ok = at + 4 <= size;
        lengths[5] = 4;
    }
    if (!ok) std::fprintf(stderr, "Lengths of BUFR-sections > size of input-file !\n");
    return ok ? 1 : 0;
}

namespace {

// The message in data and its section lengths, or the refusal logged.
status_code frame_message(const uint8_t* data, std::size_t size, const bufr_conf* conf, const uint8_t** message,
                          int32_t lengths[6]) {
    // Frames the message without creating a temporary directory, so bufr_import_message can refuse
    // a bad input before any file work.
    int32_t length = 0;
    const status_code st = find_bufr_message(data, size, conf, message, &length);
    if (!status_ok(st)) return st;
    if (bufr_section_lengths(*message, length, lengths) == 0)
        return refuse(conf, "Unable to read lengths of BUFR-sections!\n");
    return STATUS_OK;
}

status_code decode_framed(const uint8_t* message, const int32_t lengths[6], const bufr_conf* conf,
                          bufr_image_info* info) {
    set_bufr_import_context(info, conf);
    // lengths[2] is 0 as bufr_section_lengths sets it, so section 3 starts right after section 1.
    const uint8_t* section3 = message + lengths[0] + lengths[1] + lengths[2];
    const uint8_t* section4 = section3 + lengths[3];
    if (decode_bufr_image(section3, lengths[3], section4, lengths[4]) == 0) {
        refuse(conf, "Unable to decode BUFR-message!\n");
        // A temporary image that could not be written is the cause: named
        // last, with the file.
        if (image_file_error != 0) report_status(status_from_errno_text(image_file_error, 1, info->temp_image_path));
        // The temporary file's error is named after the generic refusal, so the specific cause is
        // the last thing reported.
        return ST_GENERAL_FAILURE;
    }
    return STATUS_OK;
}

}  // namespace

// Decodes into info without preparing a temporary image path; info->temp_image_path must already
// name a writable file.
status_code bufr_import_decode(const uint8_t* data, std::size_t size, const bufr_conf* conf, bufr_image_info* info) {
    const uint8_t* message = nullptr;
    int32_t lengths[6];
    const status_code st = frame_message(data, size, conf, &message, lengths);
    if (!status_ok(st)) return st;
    return decode_framed(message, lengths, conf, info);
}

// Returns the first configured site with this block and station, or null. The loop never reads
// past BUFR_CONF_SITES even if site_count is larger.
const bufr_site* find_site_by_wmo(int32_t block, int32_t station, const bufr_conf* conf) {
    for (int i = 0; i < conf->site_count && i < BUFR_CONF_SITES; ++i) {
        const bufr_site& s = conf->site[i];
        if (static_cast<int64_t>(s.wmo_block) == block && static_cast<int64_t>(s.wmo_station) == station) return &s;
    }
    return nullptr;
}

const bufr_site* find_nearest_site(const bufr_position& point, const bufr_conf* conf) {
    const geo_point from{point.lat, point.lon, 0};
    const bufr_site* nearest = nullptr;
    // A site is chosen only when closer than the limit; ties keep the earlier site because the
    // test is strict.
    double best = NEAREST_SITE_LIMIT_KM;
    for (int i = 0; i < conf->site_count && i < BUFR_CONF_SITES; ++i) {
        const geo_point to{conf->site[i].lat, conf->site[i].lon, 0};
        double range = 0, azimuth_ab = 0, azimuth_ba = 0;
        great_circle_range_azimuths(from, to, range, azimuth_ab, azimuth_ba);
        // Only the range matters; the two azimuths are computed and discarded.
        if (range < best) {
            best = range;
            nearest = &conf->site[i];
        }
    }
    return nearest;
}

namespace {

// The data type of the levels' element, with the product type and layer
// fields it implies.
struct level_data_type {
    int element;
    int data_type;
    int source;
};
// Element y of 0 21 y, the product data type, and the source data type. The derived types (height,
// VIL, rain) name reflectivity as their source.
constexpr level_data_type LEVEL_DATA_TYPES[] = {
    {1, DT_DBZ, DT_DBZ},     {3, DT_ZDR, DT_ZDR}, {5, DT_LDRH, DT_LDRH}, {14, DT_V, DT_V},
    {17, DT_W, DT_W},        {21, DT_HEIGHT, DT_DBZ}, {31, DT_VIL, DT_DBZ}, {36, DT_R, DT_DBZ},
};

// Fills the projection reference and the region's geometry, either from four corners or from a
// centre and pixel sizes, then rescales when the solved height disagrees with the image's row
// count.
status_code solve_geometry(const bufr_image_info* info, const bufr_conf* conf, const bufr_site* site, int32_t x,
                           int32_t y, projection_params* params, product_geometry* geometry) {
    *geometry = product_geometry{};
    geometry->x_pixels = x;
    status_code st = STATUS_OK;
    // Corner mode needs all four corners and the reference point; the region is fixed by two
    // opposite corners.
    if (conf->location_corners) {
        if (!info->corner_list_started) return refuse(conf, "ERROR: No corners specified in file.\n");
        if (info->corner_count < BUFR_IMPORT_CORNERS)
            return refuse(conf, "ERROR: Not enough corners specified in file.\n");
        if (!info->reference_present) return refuse(conf, "ERROR: Projection reference point missing.\n");
        params->ref_lat = info->reference.lat;
        params->ref_lon = info->reference.lon;
        // bufrexport writes the corners north-west, north-east, south-east,
        // south-west: pixel (0, 0) is the fourth, pixel (X, Y) the second.
        geometry->point[GEO_FIRST_CORNER] = geo_point{info->corner[3].lat, info->corner[3].lon, 0};
        geometry->point[GEO_LAST_CORNER] = geo_point{info->corner[1].lat, info->corner[1].lon, 0};
        st = mpj_setup_region(*params, *geometry, GM_POINT0 | GM_POINT2);
    } else {
        // Centre mode needs both pixel sizes, and takes the centre from the message centre, else
        // the reference point, else the station site. The site is only set in station mode, so
        // nearest-site mode needs one of the first two.
        if (!info->x_pixel_size_present) return refuse(conf, "ERROR: Horizontal scale missing.\n");
        if (!info->y_pixel_size_present) return refuse(conf, "ERROR: Vertical scale missing.\n");
        geo_point centre{};
        if (info->centre_present) {
            centre = geo_point{info->centre.lat, info->centre.lon, 0};
        } else if (info->reference_present) {
            centre = geo_point{info->reference.lat, info->reference.lon, 0};
        } else if (site != nullptr) {
            centre = geo_point{site->lat, site->lon, 0};
        } else {
            return refuse(conf, "ERROR: Center and reference locations missing.\n");
        }
        // Without a reference point the projection is referenced at the centre.
        params->ref_lat = info->reference_present ? info->reference.lat : centre.lat;
        params->ref_lon = info->reference_present ? info->reference.lon : centre.lon;
        geometry->point[GEO_CENTRE] = centre;
        // Half the extent in km from a pixel size in metres: 1000 m pixels across 500 columns give
        // 1000 * 500 / 2000 = 250 km.
        geometry->x_half_km = static_cast<double>(info->x_pixel_size) * x / 2000.0;
        geometry->y_half_km = static_cast<double>(info->y_pixel_size) * y / 2000.0;
        st = mpj_setup_region(*params, *geometry, GM_POINT1 | GM_Y_HALF | GM_X_HALF);
    }
    if (!status_ok(st)) return refuse_reported(st);
    // When the solved region's row count differs from the message's by more than half a pixel, the
    // region is rescaled to the y / x aspect ratio.
    if (std::fabs(geometry->y_pixels - y) > 0.5) {
        st = mpj_rescale_region(*params, *geometry, 0x82, static_cast<double>(y) / x);
        if (!status_ok(st)) return refuse_reported(st);
    }
    return STATUS_OK;
}

// Seconds of a day from the message's hour and minute, wrapped into the
// time stamp's field as the header stores it.
uint32_t seconds_of(int32_t hour, int32_t minute) {
    // Computed in 64 bits and then cut to the unsigned field: 13:45 gives 49500.
    return static_cast<uint32_t>(static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60);
}

}  // namespace

// Fills the product header from the decoded fields, logging and refusing at the first missing or
// unsupported one. The checks run in a fixed order: site, data type, size, projection, geometry,
// time.
status_code build_bufr_product_header(const bufr_image_info* info, product_header* header, const bufr_conf* conf,
                                      const color_setup* setup) {
    // Cleared first, so every field not set below stays 0.
    std::memset(header, 0, sizeof *header);
    init_product_header(header, nullptr, "UNKNOWN", "UNKNOWN", "BUFR");
    product_configuration& c = header->config;
    product_end& end = header->end;

    const bufr_site* site = nullptr;
    // In station mode the site comes from the message's WMO numbers; otherwise it is searched near
    // the centre once the geometry is known.
    if (conf->site_source_station) {
        if (!info->wmo_block_present) return refuse(conf, "Error: WMO Block number missing.\n");
        if (!info->wmo_station_present) return refuse(conf, "Error: WMO station number missing.\n");
        site = find_site_by_wmo(info->wmo_block, info->wmo_station, conf);
        if (site == nullptr) {
            bufr_conf_logf(conf, "WMO Block:%d and Station:%d not in table.\n", info->wmo_block, info->wmo_station);
            return ST_GENERAL_FAILURE;
        }
    }

    if (!info->level_element_present) return refuse(conf, "Error: Data type missing.\n");
    const level_data_type* type = nullptr;
    // The entries have distinct elements, so at most one matches.
    for (const level_data_type& t : LEVEL_DATA_TYPES)
        if (t.element == info->level_element) type = &t;
    if (type == nullptr) {
        bufr_conf_logf(conf, "Sorry, Radar data type %d not supported.\n", info->level_element);
        return ST_GENERAL_FAILURE;
    }
    c.data_type = static_cast<uint16_t>(type->data_type);
    c.source_data_type = static_cast<uint16_t>(type->source);
    // Tops and VIL product types are set before the colour scale is applied; other types are
    // chosen after it.
    if (type->data_type == DT_HEIGHT) {
        c.product_type = PT_TOPS;
        c.specific.tops.threshold = 0;
    } else if (type->data_type == DT_VIL) {
        c.product_type = PT_VIL;
        c.specific.vil.bottom_height = 0;
        c.specific.vil.top_height = 1000000;
    }

    set_color_scale_from_setup(header, setup);

    // Still unset after the colour setup: the product is a PPI, or a CAPPI when the picture type
    // is 2, with its type-specific fields cleared.
    if (c.product_type == 0) {
        c.product_type = PT_PPI;
        std::memset(c.specific.bytes, 0, sizeof c.specific.bytes);
        if (info->picture_type_present && info->picture_type == 2) c.product_type = PT_CAPPI;
    }

    if (!info->pixels_per_row_present) return refuse(conf, "Error: Width in pixels missing.\n");
    if (!info->pixels_per_column_present) return refuse(conf, "Error: Height in pixels missing.\n");
    const int32_t x = info->pixels_per_row;
    const int32_t y = info->pixels_per_column;
    // The limits are checked before the sizes are stored, so x * y below stays within the
    // configured maximum.
    if (x > BUFR_IMPORT_MAX_PIXELS || y > BUFR_IMPORT_MAX_PIXELS) {
        bufr_conf_logf(conf, "Pixel dimensions (%dx%d) are to large for NIMB.\n", x, y);
        return ST_GENERAL_FAILURE;
    }
    if (x < BUFR_IMPORT_MIN_PIXELS || y < BUFR_IMPORT_MIN_PIXELS) {
        bufr_conf_logf(conf, "Pixel dimensions (%dx%d) are to small for NIMB.\n", x, y);
        return ST_GENERAL_FAILURE;
    }
    c.size_x = x;
    c.size_y = y;
    c.size_z = 1;
    c.radar_x = x * 500;
    c.radar_y = y * 500;

    if (!info->projection_present) return refuse(conf, "Error: Projection type missing.\n");
    projection_params params{};
    // Only projection codes 4, 3 and 1 are accepted.
    switch (info->projection) {
        case 4: params.type = PROJ_AED; break;
        case 3: params.type = PROJ_MERCATOR; break;
        case 1: params.type = PROJ_POLSTEREO; break;
        default:
            bufr_conf_logf(conf, "ERROR: Projection type (%d) not supported.\n", info->projection);
            return ST_GENERAL_FAILURE;
    }

    product_geometry geometry{};
    status_code st = solve_geometry(info, conf, site, x, y, &params, &geometry);
    if (!status_ok(st)) return st;

    const geo_point& centre = geometry.point[GEO_CENTRE];
    // The header stores the solved region's centre, which in corner mode comes from the geometry
    // rather than the message.
    end.latitude = static_cast<int32_t>(rad_to_bin4(centre.lat));
    end.longitude = static_cast<int32_t>(rad_to_bin4(centre.lon));
    end.projection_latitude = static_cast<int32_t>(rad_to_bin4(params.ref_lat));
    end.projection_longitude = static_cast<int32_t>(rad_to_bin4(params.ref_lon));
    c.projection_type = params.type;
    // Pixel size in hundredths of a metre: a half width of 250 km over 500 columns gives 250 *
    // 200000 / 500 = 100000. The y size divides by the solved row count, which may differ from y
    // after a rescale.
    if (!round_int32(geometry.x_half_km * 200000.0 / x, &c.pixel_size_x) ||
        !round_int32(geometry.y_half_km * 200000.0 / geometry.y_pixels, &c.pixel_size_y))
        return refuse(conf, "ERROR: Pixel size out of range.\n");

    // In nearest-site mode a site must lie within the limit of the centre, or the message is
    // refused.
    if (!conf->site_source_station) {
        site = find_nearest_site(bufr_position{centre.lat, centre.lon, {}}, conf);
        if (site == nullptr) {
            char lat[LATLON_TEXT_LENGTH + 1];
            char lon[LATLON_TEXT_LENGTH + 1];
            bufr_conf_logf(conf, "Center %s%s not in table\n", lat_to_text(centre.lat, lat, sizeof lat),
                           lon_to_text(centre.lon, lon, sizeof lon));
            return ST_GENERAL_FAILURE;
        }
    }
    // The padded name is written once and copied into the second name field.
    pad_field(end.site_name2, site->name, static_cast<int>(SITE_NAME_LENGTH));
    std::memcpy(end.site_name, end.site_name2, SITE_NAME_LENGTH);

    if (!info->year_present) return refuse(conf, "Error: Year missing.\n");
    if (!info->month_present) return refuse(conf, "Error: Month missing.\n");
    if (!info->day_present) return refuse(conf, "Error: Day missing.\n");
    if (!info->hour_present) return refuse(conf, "Error: Hour missing.\n");
    if (!info->minute_present) return refuse(conf, "Error: Minute missing.\n");

    // The message time is UTC; the header keeps the site's local time.
    end.record_zone = static_cast<int16_t>(site->tz_minutes);
    // Built as a UTC time and converted into the site's zone, which is stored beside it as
    // record_zone.
    ymds_time utc{};
    utc.iyear = static_cast<uint16_t>(info->year);
    utc.imon = static_cast<uint16_t>(info->month);
    utc.iday = static_cast<uint16_t>(info->day);
    utc.isec = seconds_of(info->hour, info->minute);
    utc.imills = YMDS_UTC;
    time_to_zone(&c.data_time, nullptr, ZONE_CONVERT, &utc, static_cast<int16_t>(site->tz_minutes));
    c.product_time = c.data_time;

    int32_t whole = 0;
    // The Z-R factor and exponent are stored in thousandths; a value that does not round into an
    // int32 leaves the field 0.
    if (info->z_to_r_factor.present && round_int32(info->z_to_r_factor.value * 1000.0, &whole)) c.law_a = whole;
    if (info->z_to_r_exponent.present && round_int32(info->z_to_r_exponent.value * 1000.0, &whole)) c.law_b = whole;
    // A frequency of 5.6e9 gives round(2.997925e10 / 5.6e9 * 100) = 535.
    if (info->frequency.present && round_int32(2.997925e10 / info->frequency.value * 100.0, &whole))
        end.wavelength = whole;
    if (info->prf.present && round_int32(info->prf.value, &whole)) end.prf = whole;
    if (info->weighting_present) end.samples = static_cast<int16_t>(info->weighting);
    // The station height is split into a fixed 10 for the antenna and the rest as ground: 150
    // gives a ground height of 140.
    if (info->station_height.present && round_int32(info->station_height.value, &whole)) {
        end.antenna_height = 10;
        end.ground_height = static_cast<int16_t>(static_cast<int64_t>(whole) - 10);
    }

    // Composite sites that are not in the table are skipped with a message; only site numbers 0 to
    // 31 can set a bit in the 32-bit mask.
    if (info->composite_present) {
        c.flags = static_cast<uint16_t>(c.flags | PRODUCT_FLAG_COMPOSITE);
        for (int i = 0; i < info->composite_count; ++i) {
            const bufr_composite_entry& e = info->composite[i];
            const bufr_site* s = find_site_by_wmo(e.wmo_block, e.wmo_station, conf);
            if (s == nullptr) {
                bufr_conf_logf(conf, "Composite input Block:%d and Station:%d not in table.\n", e.wmo_block,
                               e.wmo_station);
                continue;
            }
            if (s->site_number >= 0 && s->site_number < 32) end.composite_sites |= 1u << s->site_number;
        }
    }

    // A 4-bit image reserves code 15, which bufr_level_table overwrites, so 15 or more levels
    // cannot all be coded.
    if (info->image_present && info->image_depth == 4 && info->level_count >= 15)
        bufr_conf_logf(conf, "Warning: Level count of %d exceeds max in 4 bits.\n", info->level_count);
    if (info->level_count < 2) return refuse(conf, "Error: Level count must be at least 2\n");

    // The header size counts the header and one pixel of the data type's byte width for each of x
    // * y pixels.
    header->header.size = PRODUCT_HEADER_SIZE + x * y * (data_type_bits(c.data_type) / 8);

    if (c.product_type == PT_PPI && info->elevation.present)
        c.specific.ppi.elevation = static_cast<int16_t>(deg_to_bin2(info->elevation.value));
    // The CAPPI height is stored in hundredths of the message's height unit.
    if (c.product_type == PT_CAPPI && info->height.present &&
        round_int32(static_cast<double>(info->height.value) * 100.0, &whole))
        c.specific.cappi.height = whole;
    return STATUS_OK;
}

// Maps each image code to an output value. Code 0 stays 0, and code i (1 to n-1) gets the value
// midway between levels i-1 and i. Code n gets the last midpoint plus the last step, and every
// other code gets the top value. Levels 10, 20 and 30 give codes 1 to 3 the values for 15, 25 and
// 35.
void bufr_level_table(const product_header* header, const bufr_image_info* info, uint16_t table[256]) {
    const int data_type = header->config.data_type;
    // The top is 65535 for 16-bit data types and 255 otherwise.
    const uint16_t top = data_type_bits(data_type) == 16 ? 65535 : 255;
    value_calib calib{};
    calib_from_header(&calib, &header->end, 0);
    table[0] = 0;
    for (int i = 1; i < 256; ++i) table[i] = top;
    const int n = info->level_count;
    float midpoint = 0;
    for (int i = 1; i < n; ++i) {
        midpoint = (info->levels[i - 1] + info->levels[i]) / 2.0f;
        table[i] = value_to_code(midpoint, data_type, &calib);
    }
    // With fewer than two levels there is no midpoint, so code n is left at the top;
    // build_bufr_product_header refuses that case.
    if (n >= 2) table[n] = value_to_code(midpoint + (info->levels[n - 1] - info->levels[n - 2]), data_type, &calib);
    // The highest code of the image's depth is always the top value, even when a level had set it.
    table[info->image_depth == 4 ? 15 : 255] = top;
}

namespace {

// Rows go out in blocks of about this many bytes: one write per row would
// cost a system call per 1000 pixels, and a larger block would cost the
// page faults of its first fill without saving much more.
constexpr std::size_t OUTPUT_BLOCK = 1 << 16;

// Writes the image rows bottom row first through the level table, as 1 or 2 bytes per pixel, in
// blocks of at least OUTPUT_BLOCK bytes.
status_code write_rows(const product_header* header, const uint8_t* image, const uint16_t table[256], int fd,
                       int bytes) {
    const std::size_t x = static_cast<std::size_t>(header->config.size_x);
    const int32_t y = header->config.size_y;
    const std::size_t row_bytes = x * static_cast<std::size_t>(bytes);
    std::vector<uint8_t> block;
    // The reserve leaves room for one row past the block size, so the resize below never
    // reallocates before a flush.
    block.reserve(OUTPUT_BLOCK + row_bytes);
    uint8_t table8[256];
    for (int i = 0; i < 256; ++i) table8[i] = static_cast<uint8_t>(table[i]);
    for (int32_t j = 0; j < y; ++j) {
        // Output row j is image row y - 1 - j: the image is stored top row first and written
        // bottom row first.
        const uint8_t* source = image + static_cast<std::size_t>(y - 1 - j) * x;
        const std::size_t at = block.size();
        block.resize(at + row_bytes);
        uint8_t* out = block.data() + at;
        if (bytes == 1) {
            // The 8-bit path keeps the table's low bytes, which hold the whole value when the top
            // is 255.
            for (std::size_t i = 0; i < x; ++i) out[i] = table8[source[i]];
        } else {
            // 16-bit values go out little-endian.
            for (std::size_t i = 0; i < x; ++i) put_le16(out, i * 2, table[source[i]]);
        }
        // The last row flushes whatever is left; with no rows nothing is written.
        if (block.size() >= OUTPUT_BLOCK || j == y - 1) {
            if (!write_whole(fd, block.data(), block.size())) return status_from_errno(errno);
            block.clear();
        }
    }
    return STATUS_OK;
}

}  // namespace

// The info argument is unused; write_rows needs only the header, image and table.
status_code write_bins_8bit(const product_header* header, const bufr_image_info*, const uint8_t* image,
                            const uint16_t table[256], int fd) {
    return write_rows(header, image, table, fd, 1);
}

status_code write_bins_16bit(const product_header* header, const bufr_image_info*, const uint8_t* image,
                             const uint16_t table[256], int fd) {
    return write_rows(header, image, table, fd, 2);
}

namespace {

// The mapped temporary image and whether its size has been checked.
struct mapped_image {
    void* address = nullptr;
    int32_t size = 0;
    int32_t fd = -1;
};

}  // namespace

// Maps the temporary image and checks that its size equals size_x * size_y. It then writes the
// image after the header already written to fd, 16-bit when the data type has 16 bits and 8-bit
// otherwise.
status_code write_product_image(const product_header* header, const bufr_image_info* info, int fd) {
    const bufr_conf* conf = state.conf;
    if (!info->image_present) return refuse(conf, "Error: No image found in file.\n");
    mapped_image m;
    // Mapped, not read: its pages are still in the page cache, and a copy
    // would fault in as many new ones.  The image lies in this run's own
    // directory, so no one can shorten it under the mapping.
    imap_use_mmap(1);
    // Mapping is switched on only for this open and off again right after, so later opens through
    // imap read as before.
    status_code st = imap_open(info->temp_image_path, 0, &m.address, &m.size, &m.fd);
    imap_use_mmap(0);
    const int64_t expected = static_cast<int64_t>(header->config.size_x) * header->config.size_y;
    // A file of no bytes is reported as a size mismatch with 0, like any other wrong size.
    if (st == ST_IMAP_EMPTY) {
        // An image of no rows: its size is 0.
        bufr_conf_logf(conf, "Error: Image size %d does not match expected size %d.\n", 0, static_cast<int>(expected));
        return ST_GENERAL_FAILURE;
    }
    if (!status_ok(st)) return refuse_reported(st);
    // The mapping is closed on this path as on the success path.
    if (m.size != expected) {
        bufr_conf_logf(conf, "Error: Image size %d does not match expected size %d.\n", m.size,
                       static_cast<int>(expected));
        imapclose(m.address, m.size, m.fd);
        return ST_GENERAL_FAILURE;
    }
    uint16_t table[256];
    bufr_level_table(header, info, table);
    const auto* image = static_cast<const uint8_t*>(m.address);
    const status_code written = data_type_bits(header->config.data_type) == 16
                                    ? write_bins_16bit(header, info, image, table, fd)
                                    : write_bins_8bit(header, info, image, table, fd);
    // Closed whether or not the write succeeded; a write failure is reported before a close
    // failure.
    st = imapclose(m.address, m.size, m.fd);
    if (!status_ok(written)) return refuse_reported(written);
    if (!status_ok(st)) return refuse_reported(st);
    return STATUS_OK;
}

// The exit cleanup: it removes the image named in the global copy when a path was ever set, and
// then the private directory.
void remove_temp_image() {
    if (temp_image_path[0] != '\0') unlink(temp_image_path);
    remove_private_temp_dir();
}

namespace {

// The context passed to write_file_replacing's callback.
struct product_writer {
    const product_header* header;
    const bufr_image_info* info;
};

status_code write_product(int fd, void* context) {
    const auto* w = static_cast<const product_writer*>(context);
    // The header goes out as its raw bytes, followed by the image rows.
    if (!write_whole(fd, w->header, sizeof *w->header)) return refuse_reported(status_from_errno(errno));
    return write_product_image(w->header, w->info, fd);
}

// The run's private directory with the image's name in it, into
// info->temp_image_path; the exit handler removes both.
status_code set_temp_image_path(const bufr_conf* conf, bufr_image_info* info) {
    const char* dir = nullptr;
    const status_code st = make_private_temp_dir("bufrimport", &dir);
    if (!status_ok(st)) {
        // A directory prefix that is too long gets its own message naming the limit; other
        // failures are reported as they are.
        if (status_base(st) == ST_ENAMETOOLONG) {
            bufr_conf_logf(conf, "ERROR: NIMB_TEMP is longer than %d characters.\n", PRIVATE_TEMP_PREFIX_LIMIT);
            return ST_GENERAL_FAILURE;
        }
        return refuse_reported(st);
    }
    // The image name carries the process id, so two runs never share a name.
    c_snprintf(info->temp_image_path, sizeof info->temp_image_path, "%sbufrimport%d", dir, static_cast<int>(getpid()));
    // The exit handler cannot reach info, so it reads this global copy.
    std::memcpy(temp_image_path, info->temp_image_path, sizeof temp_image_path);
    if (!exit_handler_registered) {
        register_exit_cleanup(remove_temp_image);
        exit_handler_registered = true;
    }
    return STATUS_OK;
}

}  // namespace

// Imports one message into output_path: frame, create the temporary path, decode, build the
// header, then write the file by replacement. Returns the general failure on any step after
// logging it.
status_code bufr_import_message(const uint8_t* data, std::size_t size, const char* output_path, const bufr_conf* conf,
                                const color_setup* setup) {
    // The tables must be loaded before the decoder's callback looks entries up by index.
    load_bufr_tables(conf);
    // Cleared on every call, so no field from an earlier message counts as present.
    static bufr_image_info info;
    std::memset(&info, 0, sizeof info);
    set_bufr_import_context(&info, conf);

    const uint8_t* message = nullptr;
    int32_t lengths[6];
    // Framing comes before the temporary directory, so a bad input creates no files.
    status_code st = frame_message(data, size, conf, &message, lengths);
    if (!status_ok(st)) return st;
    st = set_temp_image_path(conf, &info);
    if (!status_ok(st)) return st;
    st = decode_framed(message, lengths, conf, &info);
    if (!status_ok(st)) return st;

    product_header header;
    st = build_bufr_product_header(&info, &header, conf, setup);
    if (!status_ok(st)) return st;
    product_writer writer{&header, &info};
    st = write_file_replacing(output_path, REPLACE_KEEP_TARGET_MODE, write_product, &writer);
    // The general failure was already logged by the writer callback; other statuses come from
    // write_file_replacing itself and are reported here.
    if (st == ST_GENERAL_FAILURE) return st;
    if (!status_ok(st)) return refuse_reported(st);

    char date[YMDS_TEXT_SIZE];
    bufr_conf_logf(conf, "Converted %s product: %s, Date: %s\n", product_type_abbrev(header.config.product_type),
                   unpad_field(header.config.product_name, static_cast<int>(PRODUCT_NAME_LENGTH)),
                   ymds_to_text(&header.config.data_time, date));
    return STATUS_OK;
}

void convert_bufr_message(const uint8_t* data, std::size_t size, const char* output_path, const bufr_conf* conf,
                          const color_setup* setup) {
    // Any failure ends the process with exit status 1; success returns to the caller.
    if (!status_ok(bufr_import_message(data, size, output_path, conf, setup))) std::exit(1);
}
