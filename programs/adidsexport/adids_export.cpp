/*
 * Sends image products as records made of a sync frame and little-endian words to standard output,
 * a chosen stream or a serial line. check_adids_product validates the header and stores the
 * matching PRODUCT line in the state that later framing reads. write_adids_product maps pixels to
 * colours, then writes a start record, run-length line records from the last row to the first, and
 * an end record. Every record goes through adids_write, which ends the program on a short write.
 * Opening a serial terminal records its descriptor, saved settings and lock so a registered exit
 * cleanup can give the line back.
 */
#include "adids_export.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "base/exit_cleanup.h"
#include "base/files.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "product/data_type_mask.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_types.h"
#include "product/value_coding.h"

namespace {

// Null means standard output.
FILE* output = nullptr;
// The routine adids_write calls; set_adids_fwrite replaces it, and null restores std::fwrite.
adids_fwrite_routine fwrite_routine = std::fwrite;

// The terminal line held open, for the exit handler.  The fields are
// written only while nothing is held, so the handler (which may run from
// the signal handler's exit) sees either a complete record or none.
volatile sig_atomic_t line_held = 0;
int held_fd = -1;
termios held_saved;
bool held_restore = false;
bool held_lock = false;
bool exit_handler_installed = false;

// System calls only: this may run in the middle of any routine.  TCSANOW,
// so that a peer that stopped reading cannot hold the exit.
void give_line_back() {
    // The flag is cleared before anything else, so a second call does nothing.
    if (line_held == 0) return;
    line_held = 0;
    if (held_restore) tcsetattr(held_fd, TCSANOW, &held_saved);
    if (held_lock) lockf(held_fd, F_ULOCK, 0);
}

// The frame and word of a record of n words after the word.
void put_frame(uint8_t* record, const adids_state& state, std::size_t words) {
    // Two sync bytes, then a word whose low six bits are the command code and whose upper bits
    // count the words after it. Example: code 5 with one word gives 5 | 64 = 0x45.
    record[0] = ADIDS_SYNC0;
    record[1] = ADIDS_SYNC1;
    put_le16(record, 2, static_cast<uint16_t>((state.entry->command_code & 0x3F) | words << 6));
}

void write_mark_record(const adids_state& state, uint8_t mark) {
    uint8_t record[6];
    put_frame(record, state, 1);
    // A mark record's one word is a zero byte followed by the mark.
    record[4] = 0x00;
    record[5] = mark;
    adids_write(record, sizeof record);
}

}  // namespace

const adids_product_entry* find_product_line(const product_header& header, const adids_conf& conf) {
    char site[SITE_NAME_LENGTH + 1];
    char name[PRODUCT_NAME_LENGTH + 1];
    // Both names are compared without their padding.
    unpad_field_copy(site, header.end.site_name2, static_cast<int>(SITE_NAME_LENGTH));
    unpad_field_copy(name, header.config.product_name, static_cast<int>(PRODUCT_NAME_LENGTH));
    // The first matching line in file order wins; the loop is also bounded by the array size.
    for (int i = 0; i < conf.product_count && i < ADIDS_MAX_PRODUCTS; ++i) {
        const adids_product_entry& e = conf.products[i];
        if (e.product_type == header.config.product_type && wildcard_match(e.site_pattern, site) != 0 &&
            wildcard_match(e.name_pattern, name) != 0) {
            return &e;
        }
    }
    return nullptr;
}

// The checks run in this order, and each failure logs and returns ST_GENERAL_FAILURE; state->entry
// is set only when every check passes.
status_code check_adids_product(const product_header& header, const adids_conf& conf, adids_state* state) {
    const product_configuration& c = header.config;
    if (header.header.id != PRODUCT_HEADER_ID) {
        adids_conf_log(&conf, "ERROR: File header contains invalid ID.\n");
        return ST_GENERAL_FAILURE;
    }
    if (product_is_image(c.product_type) == 0) {
        adids_log(&conf, "ERROR: Product type %s (%d) not supported.\n", product_type_abbrev(c.product_type),
                  c.product_type);
        return ST_GENERAL_FAILURE;
    }
    // The size limits bound the line records, which stop at ADIDS_MAX_WIDTH pixels.
    if (c.size_x > ADIDS_MAX_WIDTH || c.size_y > ADIDS_MAX_HEIGHT) {
        adids_log(&conf, "ERROR: Product size of %dx%d pixels exceeds max of %dx%d.\n", c.size_x, c.size_y,
                  ADIDS_MAX_WIDTH, ADIDS_MAX_HEIGHT);
        return ST_GENERAL_FAILURE;
    }
    const adids_product_entry* entry = find_product_line(header, conf);
    if (entry == nullptr) {
        adids_log(&conf, "ERROR, NIMB %s product '%s' not found in config product list\n",
                  product_type_abbrev(c.product_type), unpad_field(c.product_name, PRODUCT_NAME_LENGTH));
        return ST_GENERAL_FAILURE;
    }
    if (c.pixel_size_x <= 0) {
        adids_conf_log(&conf, "ERROR, product has invalid scale\n");
        return ST_GENERAL_FAILURE;
    }
    state->entry = entry;
    return STATUS_OK;
}

status_code check_adids_image_size(const product_header& header, const adids_conf& conf) {
    const product_configuration& c = header.config;
    long long needed = 0;
    // Bytes per pixel come from the data type's bits. Result 0 is fine, 1 means bad dimensions,
    // and anything else means the product holds fewer than the needed bytes.
    switch (check_first_layer(static_cast<std::size_t>(header.header.size), c.size_x, c.size_y,
                              data_type_bits(c.data_type) / 8, &needed)) {
        case 0: return STATUS_OK;
        case 1: adids_log(&conf, "ERROR: Bad image size %d x %d\n", c.size_x, c.size_y); break;
        default:
            adids_log(&conf, "ERROR: Product size %d is below the %lld bytes of its %d x %d image\n",
                      header.header.size, needed, c.size_x, c.size_y);
            break;
    }
    return ST_GENERAL_FAILURE;
}

void adids_set_output(FILE* stream) { output = stream; }

void set_adids_fwrite(adids_fwrite_routine routine) { fwrite_routine = routine != nullptr ? routine : std::fwrite; }

void adids_write(const void* bytes, std::size_t count) {
    FILE* stream = output != nullptr ? output : stdout;
    // A short write prints the error and ends the program with status 1.
    if (fwrite_routine(bytes, 1, count, stream) != count) {
        std::perror("fwrite");
        std::exit(1);
    }
}

void write_start_record(const adids_state& state) { write_mark_record(state, ADIDS_START_MARK); }

void write_end_record(const adids_state& state) { write_mark_record(state, ADIDS_END_MARK); }

void write_line_record(int32_t row, const uint8_t* colors, int32_t width, const adids_state& state) {
    uint8_t record[ADIDS_LINE_RECORD_MAX];
    // Runs start after the 6-byte frame and row word.
    std::size_t at = 6;
    // Only the low four bits of each colour are sent, and pixels at or beyond ADIDS_MAX_WIDTH are
    // dropped.
    for (int32_t x = 0; x < width && x < ADIDS_MAX_WIDTH;) {
        const uint8_t color = colors[x] & 0x0F;
        int length = 1;
        // A run grows while the next pixel has the same colour, up to ADIDS_MAX_RUN. Example:
        // colours 3,3,3,7 give runs (3,3) and (7,1), so at ends at 10.
        while (x + length < width && x + length < ADIDS_MAX_WIDTH && length < ADIDS_MAX_RUN &&
               (colors[x + length] & 0x0F) == color) {
            ++length;
        }
        record[at++] = color;
        record[at++] = static_cast<uint8_t>(length);
        x += length;
    }
    // Each run is one two-byte word; the frame counts the runs plus the row word, 3 in the example
    // above.
    const std::size_t runs = (at - 6) / 2;
    put_frame(record, state, runs + 1);
    put_le16(record, 4, static_cast<uint16_t>(row));
    adids_write(record, at);
}

status_code map_adids_colors(const uint8_t* product, const adids_state& state, std::vector<uint8_t>* colors) {
    const auto& header = *reinterpret_cast<const product_header*>(product);
    const int32_t width = header.config.size_x;
    const int32_t height = header.config.size_y;
    // One colour byte per pixel in row-major order, zero-filled before mapping.
    colors->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return map_pixels_bytes(product + PRODUCT_HEADER_SIZE, width * height, &state.lookup,
                            data_type_bits(header.config.data_type), colors->data());
}

void write_adids_lines(const product_header& header, const std::vector<uint8_t>& colors, const adids_state& state) {
    const int32_t width = header.config.size_x;
    // Rows go from size_y - 1 down to 0, and each record carries its own row number.
    for (int32_t row = header.config.size_y - 1; row >= 0; --row) {
        write_line_record(row, colors.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), width,
                          state);
    }
}

status_code write_adids_product(const uint8_t* product, const adids_state& state) {
    std::vector<uint8_t> colors;
    const status_code st = map_adids_colors(product, state, &colors);
    // A mapping failure writes nothing, not even the start record.
    if (!status_ok(st)) return st;
    write_start_record(state);
    write_adids_lines(*reinterpret_cast<const product_header*>(product), colors, state);
    write_end_record(state);
    return STATUS_OK;
}

status_code adids_open_serial(const serial_settings& settings, serial_stream* line) {
    // The cleanup is registered before the first open, so any line held is covered by it.
    if (!exit_handler_installed) {
        if (!register_exit_cleanup(give_line_back)) return status_from_errno(ENOMEM);
        exit_handler_installed = true;
    }
    const status_code st = serial_open(line, &settings);
    // Only an open terminal is held. The fields are filled before line_held is set; settings are
    // restored unless kept, and the line is unlocked only if it was locked.
    if (status_ok(st) && line->open && line->tty) {
        held_fd = line->fd;
        held_saved = line->saved;
        held_restore = line->settings.keep_settings == 0;
        held_lock = line->settings.lock != 0;
        line_held = 1;
    }
    return st;
}

status_code adids_close_serial(serial_stream* line) {
    // The line is closed first and only marked free afterwards.
    const status_code st = serial_close(line);
    // Only now: a signal during the ordered close still finds the line held.
    line_held = 0;
    return st;
}
