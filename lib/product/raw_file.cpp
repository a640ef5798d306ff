#include "product/raw_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/mapfile.h"
#include "base/memory.h"
#include "base/status_codes.h"
#include "product/geometry.h"
#include "product/ingest.h"
#include "product/ray_code.h"
#include "product/raw_header.h"

namespace {

constexpr int LAST_DATA_TYPE = 53;
constexpr int TYPE_SLOTS = LAST_DATA_TYPE + 1;

// The record being filled and the sweep's item counter (one raw file at a
// time).
int output_fd = -1;
uint8_t record[RAW_RECORD_SIZE];
int32_t fill = 0;
int32_t next_record = RAW_FIRST_DATA_RECORD;  // number of the record being filled
int16_t item_counter = 0;

raw_record_header& record_header() { return *reinterpret_cast<raw_record_header*>(record); }

void reset_record_state() {
    std::memset(record, 0, sizeof record);
    fill = 0;
    next_record = RAW_FIRST_DATA_RECORD;
    record_header().record_number = static_cast<int16_t>(next_record);
    item_counter = 0;
}

// ST_RAW_WRITE_FAILED with the cause attached (its text: "File too large",
// "No space left on device"), so that the line that reports it says why.
status_code raw_write_failed(status_code cause) {
    char reason[MESSAGE_TEXT_SIZE];
    message_text(cause, 0, nullptr, reason);
    return attach_status_text(ST_RAW_WRITE_FAILED, 1, reason);
}

status_code write_record() {
    if (!write_whole(output_fd, record, sizeof record)) {
        const status_code st = raw_write_failed(status_from_errno(errno));
        report_status(st);
        return st;
    }
    const int16_t sweep = record_header().sweep_number;
    const int16_t index = record_header().first_item_index;
    std::memset(record, 0, sizeof record);
    ++next_record;
    record_header().record_number = static_cast<int16_t>(next_record);
    record_header().sweep_number = sweep;
    record_header().first_item_index = index;
    record_header().first_item_offset = 0;
    return STATUS_OK;
}

// The 8-bit and 16-bit members of the width-conversion pairs.
constexpr int CONVERSION_PAIRS[15][2] = {{1, 8},   {2, 9},   {3, 10},  {4, 11},  {5, 12},
                                         {18, 23}, {14, 15}, {19, 20}, {16, 24}, {25, 26},
                                         {27, 28}, {46, 47}, {48, 49}, {50, 51}, {52, 53}};

// One data type's ingest data file in the sweep being written: mapped, or a
// converted copy in tracked memory.
struct sweep_image {
    const uint8_t* data;
    int32_t size;
    bool converted;
    void* address;
    int32_t map_size;
    int32_t fd;
};

status_code release_image(sweep_image& image) {
    if (image.data == nullptr) return STATUS_OK;
    const status_code st = image.converted ? rdx_free(image.address)
                                           : imapclose(image.address, image.map_size, image.fd);
    image = sweep_image{};
    return st;
}

// Ends the writing of the sweeps after a failure: the open images are
// released (their own failures only reported) and the failure returned.
status_code give_up(sweep_image (&images)[TYPE_SLOTS], status_code failure) {
    for (sweep_image& image : images) {
        const status_code st = release_image(image);
        if (st != STATUS_OK) report_status(st);
    }
    return failure;
}

// Copies a field of a possibly unaligned image.
template <typename T>
T field_at(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

status_code raw_record_put(const void* data, int32_t n) {
    if (n > RAW_PAYLOAD_SIZE) {
        report_status(ST_RAW_ITEM_TOO_LONG);
        return ST_RAW_ITEM_TOO_LONG;
    }
    if (n <= 0) return STATUS_OK;
    raw_record_header& h = record_header();
    if (h.first_item_offset == 0) {
        h.first_item_offset = static_cast<int16_t>(fill + RAW_RECORD_HEADER_SIZE);
        h.first_item_index = item_counter;
    }
    const auto* src = static_cast<const uint8_t*>(data);
    if (fill + n > RAW_PAYLOAD_SIZE) {
        const int32_t first = RAW_PAYLOAD_SIZE - fill;
        std::memcpy(record + RAW_RECORD_HEADER_SIZE + fill, src, static_cast<size_t>(first));
        const status_code st = write_record();
        if (st != STATUS_OK) return st;
        std::memcpy(record + RAW_RECORD_HEADER_SIZE, src + first, static_cast<size_t>(n - first));
        fill = n - first;
        return STATUS_OK;
    }
    std::memcpy(record + RAW_RECORD_HEADER_SIZE + fill, src, static_cast<size_t>(n));
    fill += n;
    if (fill == RAW_PAYLOAD_SIZE) {
        const status_code st = write_record();
        if (st != STATUS_OK) return st;
        fill = 0;
    }
    return STATUS_OK;
}

void map_data_type_mask(int32_t mode, data_type_mask* volume, data_type_mask* read_set,
                        data_type_mask* conversion_set) {
    *read_set = *volume;
    *conversion_set = data_type_mask{};
    if (mode != RAW_CONVERT_TO_16 && mode != RAW_CONVERT_TO_8) return;
    for (const auto& pair : CONVERSION_PAIRS) {
        const int source = mode == RAW_CONVERT_TO_16 ? pair[0] : pair[1];
        const int twin = mode == RAW_CONVERT_TO_16 ? pair[1] : pair[0];
        if (!mask_test(*volume, source)) continue;
        if (mask_test(*volume, twin)) {
            mask_clear(*read_set, source);
        } else {
            mask_set(*volume, twin);
            mask_set(*conversion_set, source);
        }
        mask_clear(*volume, source);
    }
}

status_code convert_ingest_sweep(const void* image, int32_t image_size, int* data_type, void** new_image,
                                 int32_t* new_size, const value_calib* calib) {
    const int twin = data_type_twin(*data_type);
    if (twin < 0) return ST_RAW_NO_TWIN;
    const int in_bytes = data_type_bits(*data_type) / 8;
    const int out_bytes = data_type_bits(twin) / 8;
    const auto* in = static_cast<const uint8_t*>(image);
    if (image_size < INGEST_SWEEP_HEADER_SIZE) return ST_RAW_BAD_INGEST;

    const int64_t rays = field_at<int16_t>(in + offsetof(ingest_sweep_header, rays_per_sweep));
    const int64_t written = field_at<int16_t>(in + offsetof(ingest_sweep_header, rays_stored));
    const int64_t head = INGEST_SWEEP_HEADER_SIZE + 4 * (rays + 3 * written);
    const int64_t table_end = INGEST_SWEEP_HEADER_SIZE + 4 * rays;
    if (rays < 0 || written < 0 || head > image_size) return ST_RAW_BAD_INGEST;
    const int64_t size = out_bytes == 1 ? head + (image_size - head) / 2 + written : head + (image_size - head) * 2;
    if (size > INT32_MAX) return ST_RAW_BAD_INGEST;

    void* block = nullptr;
    const status_code st = rdx_malloc(static_cast<int32_t>(size), &block);
    if (st != STATUS_OK) return st;
    auto* out = static_cast<uint8_t*>(block);
    std::memset(out, 0, static_cast<size_t>(table_end));

    // 16-bit bins are converted from an aligned copy.
    static uint16_t scratch[RAW_MAX_RAY_BYTES];
    auto fail = [&]() {
        const status_code freed = rdx_free(block);
        if (freed != STATUS_OK) report_status(freed);
        return ST_RAW_BAD_INGEST;
    };
    int64_t position = 0;  // in the new ray area
    for (int64_t i = 0; i < rays; ++i) {
        const int32_t entry = field_at<int32_t>(in + INGEST_SWEEP_HEADER_SIZE + 4 * i);
        int32_t new_entry = 0;
        if (entry != 0) {
            const int64_t src = table_end + static_cast<int64_t>(entry) - 1;
            if (src < table_end || src + RAY_HEADER_SIZE > image_size) return fail();
            const int64_t bins = field_at<int16_t>(in + src + offsetof(ray_header, bins));
            const int64_t in_size = bins * in_bytes;
            int64_t out_size = bins * out_bytes;
            out_size += out_size & 1;
            if (bins < 0 || src + RAY_HEADER_SIZE + in_size > image_size ||
                in_size > static_cast<int64_t>(sizeof scratch) ||
                table_end + position + RAY_HEADER_SIZE + out_size > size)
                return fail();
            uint8_t* dst = out + table_end + position;
            std::memcpy(dst, in + src, RAY_HEADER_SIZE);
            std::memcpy(scratch, in + src + RAY_HEADER_SIZE, static_cast<size_t>(in_size));
            convert_twin_array(*data_type, static_cast<int32_t>(bins), scratch, dst + RAY_HEADER_SIZE, calib);
            if ((bins * out_bytes) & 1) dst[RAY_HEADER_SIZE + out_size - 1] = 0;
            new_entry = static_cast<int32_t>(position + 1);
            position += RAY_HEADER_SIZE + out_size;
        }
        std::memcpy(out + INGEST_SWEEP_HEADER_SIZE + 4 * i, &new_entry, 4);
    }

    ingest_sweep_header h;
    std::memcpy(&h, in, sizeof h);
    h.header.size = static_cast<int32_t>(table_end + position);
    h.data_type = static_cast<uint16_t>(twin);
    h.bits_per_bin = static_cast<int16_t>(out_bytes * 8);
    std::memcpy(out, &h, sizeof h);

    *data_type = twin;
    *new_image = block;
    *new_size = static_cast<int32_t>(size);
    return STATUS_OK;
}

status_code write_raw_sweeps(ingest_header* ingest, const data_type_mask* read_set,
                             const data_type_mask* conversion_set, const char* sweep_flags,
                             const char* ingest_base) {
    // The record state and the counts are reset first, so that a volume
    // without data types still ends with the right record count.
    reset_record_state();
    ingest->config.ingest_file_count = 0;
    ingest->config.ingest_total_size = 0;
    const data_type_mask& volume = ingest->task.data_types;
    if (mask_is_empty(volume)) return STATUS_OK;

    const task_configuration& task = ingest->task;
    value_calib calib;
    make_value_calib(&calib, task.prf, task.prf_ratio_code, task.wavelength, task.nyquist_mode, 0);

    const int32_t rays = std::max<int32_t>(ingest->config.rays_per_sweep, 0);
    const int64_t table_end = INGEST_SWEEP_HEADER_SIZE + 4 * static_cast<int64_t>(rays);
    // The sweep flags and the fixed angles cover at most 40 sweeps.
    const int sweeps = std::clamp<int>(task.sweep_count, 0, INGEST_MAX_SWEEPS);

    static uint16_t ray_words[RAW_MAX_RAY_BYTES / 2];
    static uint16_t coded[RAW_MAX_RAY_BYTES / 2 + 2];
    status_code status = STATUS_OK;
    sweep_image images[TYPE_SLOTS] = {};
    char name[INGEST_NAME_SIZE];

    for (int s = 1; s <= sweeps; ++s) {
        if (sweep_flags[s - 1] == 0) continue;
        record_header().sweep_number = static_cast<int16_t>(s);
        item_counter = 0;

        for (int t = 0; t <= LAST_DATA_TYPE; ++t) {
            if (!mask_test(*read_set, t)) continue;
            if (!IngestFileName(name, sizeof name, ingest_base, s, t)) continue;
            void* address = nullptr;
            int32_t size = 0, fd = 0;
            // Only a file that does not exist means the type is absent in
            // this sweep.  Any other failure (no memory, no descriptor, a
            // read error, something that is not a file) would silently drop
            // the type's rays from the product: it fails the product.
            const status_code opened = imap_open(name, 0, &address, &size, &fd);
            if (opened != STATUS_OK) {
                if (status_base(opened) == status_base(status_from_errno(ENOENT))) continue;
                return give_up(images, attach_status_text(opened, 1, name));
            }
            sweep_image image{static_cast<const uint8_t*>(address), size, false, address, size, fd};
            int type = t;
            if (mask_test(*conversion_set, t)) {
                void* converted = nullptr;
                int32_t converted_size = 0;
                const status_code st = convert_ingest_sweep(address, size, &type, &converted, &converted_size, &calib);
                const status_code closed = imapclose(address, size, fd);
                if (st != STATUS_OK) {
                    if (closed != STATUS_OK) report_status(closed);
                    return give_up(images, attach_status_text(st, 1, name));
                }
                image = sweep_image{static_cast<const uint8_t*>(converted), converted_size, true, converted, 0, 0};
                if (closed != STATUS_OK && status == STATUS_OK) status = closed;
            }
            if (type < 0 || type > LAST_DATA_TYPE) {
                release_image(image);
                continue;
            }
            release_image(images[type]);
            images[type] = image;
            // A file too short for its header and pointer table cannot give
            // its rays: they would be lost, so the volume fails at the end.
            if (image.size < table_end) {
                release_image(images[type]);
                status = ST_RAW_BAD_RAY;
            }
        }

        status_code put = STATUS_OK;
        // Sweep headers: only for the types that have an ingest file in this
        // sweep.  Readers must look at the next item (identifier 24 and its
        // data type) before taking it as a type's sweep header.
        for (int t = 0; t <= LAST_DATA_TYPE && put == STATUS_OK; ++t) {
            if (!mask_test(volume, t) || images[t].data == nullptr) continue;
            put = raw_record_put(images[t].data, INGEST_SWEEP_HEADER_SIZE);
            if (field_at<int16_t>(images[t].data) != 0) {
                ++ingest->config.ingest_file_count;
                ingest->config.ingest_total_size += field_at<int32_t>(images[t].data + 4);
            }
        }

        // Rays: ray index major, data type minor.
        for (int32_t i = 0; i < rays && put == STATUS_OK; ++i) {
            for (int t = 0; t <= LAST_DATA_TYPE && put == STATUS_OK; ++t) {
                if (!mask_test(volume, t)) continue;
                const sweep_image& image = images[t];
                int32_t words = 0;
                const uint16_t* source = ray_words;
                if (image.data != nullptr) {
                    const int32_t entry = field_at<int32_t>(image.data + INGEST_SWEEP_HEADER_SIZE + 4 * i);
                    if (entry != 0) {
                        // The whole ray (header and bins) must lie in the file.
                        const int64_t at = table_end + static_cast<int64_t>(entry) - 1;
                        const int bits = field_at<int16_t>(image.data + offsetof(ingest_sweep_header, bits_per_bin));
                        int64_t bytes = -1;
                        if (at >= table_end && at + RAY_HEADER_SIZE <= image.size) {
                            const int64_t bins = field_at<int16_t>(image.data + at + offsetof(ray_header, bins));
                            bytes = t == 0 ? RAY_HEADER_SIZE + bits / 8 : RAY_HEADER_SIZE + bins * bits / 8;
                            bytes += bytes & 1;
                            if (bins < 0 || bits < 0 || at + bytes > image.size) bytes = -1;
                        }
                        if (bytes < RAY_HEADER_SIZE || bytes > RAW_MAX_RAY_BYTES) {
                            status = ST_RAW_BAD_RAY;
                        } else {
                            // Coded in place when the ray is word-aligned (rays of
                            // a well-formed file always are), else from a copy.
                            const uint8_t* ray = image.data + at;
                            if (reinterpret_cast<uintptr_t>(ray) % alignof(uint16_t) == 0) {
                                source = reinterpret_cast<const uint16_t*>(ray);
                            } else {
                                std::memcpy(ray_words, ray, static_cast<size_t>(bytes));
                            }
                            words = static_cast<int32_t>(bytes / 2);
                        }
                    }
                }
                int32_t coded_words = 0;
                ray_compress(source, words, coded, &coded_words);
                put = raw_record_put(coded, coded_words * 2);
                ++item_counter;
            }
        }

        if (put == STATUS_OK && fill != 0) {
            static const uint8_t zeros[RAW_PAYLOAD_SIZE] = {};
            put = raw_record_put(zeros, RAW_PAYLOAD_SIZE - fill);
        }

        for (sweep_image& image : images) {
            const status_code st = release_image(image);
            if (st != STATUS_OK && status == STATUS_OK) status = st;
        }
        if (put != STATUS_OK) return put;
    }
    return status;
}

status_code write_raw_from_ingest(const char* output_path, const char* ingest_base, product_header* header,
                                  ingest_header* ingest, const char* sweep_flags, const char* task_name,
                                  int16_t height) {
    data_type_mask read_set;
    data_type_mask conversion_set;
    map_data_type_mask(header->config.specific.raw.width_conversion, &ingest->task.data_types, &read_set,
                       &conversion_set);

    // Written under a temporary name beside the output, renamed when
    // complete; the temporary goes at exit too, should the program end in
    // the middle (a signal, memory running out).
    static replacing_file output;
    if (replacing_file_open(output_path, REPLACE_NEW_FILE_MODE, &output) != STATUS_OK) return ST_RAW_CREATE_FAILED;
    const int fd = output.fd;
    output_fd = fd;
    auto finish = [&](status_code st) {
        output_fd = -1;
        const status_code done = replacing_file_finish(&output, st);
        return done == st ? st : raw_write_failed(done);
    };
    auto failed = [&]() { return finish(raw_write_failed(status_from_errno(errno))); };

    if (::lseek(fd, 2 * RAW_RECORD_SIZE, SEEK_SET) != 2 * RAW_RECORD_SIZE) return failed();
    const status_code st = write_raw_sweeps(ingest, &read_set, &conversion_set, sweep_flags, ingest_base);
    if (st != STATUS_OK) return finish(st);

    header_from_ingest(header, ingest, task_name, height);
    set_site_projection(*header, *ingest);
    header->header.size = next_record * RAW_RECORD_SIZE;

    static uint8_t head[2 * RAW_RECORD_SIZE];
    std::memset(head, 0, sizeof head);
    std::memcpy(head, header, sizeof *header);
    std::memcpy(head + RAW_RECORD_SIZE, ingest, sizeof *ingest);
    if (::lseek(fd, 0, SEEK_SET) != 0 || !write_whole(fd, head, sizeof head)) return failed();
    // On disk (fsync) before it takes the output's name: the callers remove
    // the ingest files the product was made from as soon as this returns.
    return finish(STATUS_OK);
}

status_code read_ingest_header(const char* name, ingest_header* destination, int32_t* size) {
    const char* dir = std::getenv("NIMB_INGEST");
    if (dir == nullptr) {
        report_status_args(ST_ENV_NOT_SET, 1, "NIMB_INGEST");
        std::exit(1);
    }
    char path[PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%.80s%s", dir, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return status_from_errno_text(ENAMETOOLONG, 1, name);
    void* address = nullptr;
    int32_t mapped = 0, fd = 0;
    const status_code st = imap_open(path, 0, &address, &mapped, &fd);
    if (st != STATUS_OK) return st;
    const int32_t copied = std::min<int32_t>(mapped, INGEST_HEADER_SIZE);
    std::memcpy(destination, address, static_cast<size_t>(copied));
    *size = copied;
    return imapclose(address, mapped, fd);
}
