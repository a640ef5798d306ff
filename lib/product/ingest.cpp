/*
 * Turns an importer's volume_description into the fixed-layout ingest_header and writes one ingest
 * data file per sweep and data type. BuildIngestHeader zero-fills the header, calls the three part
 * builders, then copies the converted volume time into the task. Each data file goes through
 * OpenIngestFile, any number of StoreIngestRay calls and one CloseIngestFile, all sharing one
 * ingest_data_file record. Rays are either copied into a block of the whole file, or kept by
 * reference and sent with one gathered write at the close. Two process-wide settings, the log
 * routine and the gathered-write call, are read each time a message or a by-reference close needs
 * them.
 */
#include "product/ingest.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mapfile.h"
#include "base/status_codes.h"
#include "base/ymds.h"
#include "product/angles.h"
#include "product/prf.h"
#include "product/product_types.h"

namespace {

// Null until SetIngestLogHook is called; log_text then falls back to standard error.
ingest_log_fn log_hook = nullptr;

void log_text(const char* text) {
    if (log_hook != nullptr) {
        log_hook(text);
    } else {
        std::fputs(text, stderr);
    }
}

// round(x) of the volume converters: floor(x + 0.5), also for negative x.
int32_t round_half_up(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

// "%3.2f" without the locale: at least three characters, two decimals.
void append_fixed2(char*& out, const char* end, double value) {
    char digits[64];
    // to_chars ignores the locale, so the decimal point is a dot; 360.0 / 1024 (0.3515625) gives
    // "0.35".
    const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
    // Both copies stop at end, so a long value is cut short rather than run past the caller's
    // buffer.
    for (std::size_t pad = n; pad < 3 && out < end; ++pad) *out++ = ' ';
    for (std::size_t i = 0; i < n && out < end; ++i) *out++ = digits[i];
}

void append_text(char*& out, const char* end, const char* text) {
    while (*text != '\0' && out < end) *out++ = *text++;
}

// Highest data-type number that RemoveIngestFiles tests in the mask.
constexpr int LAST_DATA_TYPE = 53;

}  // namespace

void SetIngestLogHook(ingest_log_fn log) { log_hook = log; }

int16_t RaysPer360(double step, bool* capped) {
    *capped = false;
    // Zero, negative and NaN steps all fail this test (NaN compares false), so they give 360 rays.
    if (!(step > 0)) return 360;
    // A step of 0.5 gives 720; 0.25 gives 1440, which the cap below turns into 1024.
    const double n = std::floor(360.0 / step + 0.5);
    if (n > 1024) {
        *capped = true;
        return 1024;
    }
    return static_cast<int16_t>(n);
}

void ApplyIngestTimeRule(ymds_time* time, int16_t zone, bool site_times_utc) {
    if (site_times_utc) {
        // A UTC site keeps the time unchanged, only flagged.
        time->imills |= YMDS_UTC;
        return;
    }
    // The source time is UTC: move it as a UTC stamp, so that the move never
    // depends on the host's zone, then drop the flag from the local result.
    time->imills |= YMDS_UTC;
    // Example: zone 300 (five hours west) moves 12:00 UTC by -18000 s to 07:00, and 07:00 plus 300
    // minutes gives back the UTC time.
    ymds_add_seconds(-60 * static_cast<int32_t>(zone), time);
    time->imills = static_cast<uint16_t>(time->imills & ~YMDS_UTC);
}

int16_t PickPrfRatioCode(int32_t prf, int32_t wavelength, int16_t nyquist_mode, double nyquist_velocity) {
    int16_t best = 0;
    double best_distance = 0;
    for (int16_t code = 0; code <= 3; ++code) {
        const double v = unfolded_nyquist_velocity(prf, code, wavelength, nyquist_mode);
        const double distance = std::fabs(v - nyquist_velocity);
        // Code 0 seeds the best distance; the strict < keeps the lower code on a tie.
        if (code == 0 || distance < best_distance) {
            best = code;
            best_distance = distance;
        }
    }
    return best;
}

status_code BuildIngestConfig(ingest_configuration* config, const volume_description& volume) {
    // Zero-filling first leaves every unnamed field and reserved byte zero, as the records
    // require.
    std::memset(config, 0, sizeof *config);
    config->ingest_file_count = 0;
    config->ingest_total_size = 0;

    config->volume_time = volume.volume_time;
    ApplyIngestTimeRule(&config->volume_time, volume.site_zone, volume.site_times_utc != 0);
    // Local-time sites record their zone here; UTC sites store 0, matching the YMDS_UTC flag set
    // above.
    config->record_zone = volume.site_times_utc ? 0 : volume.site_zone;
    config->site_zone = volume.site_zone;

    config->ray_header_size = RAY_HEADER_SIZE;
    config->zero_114 = 0;
    config->task_config_size = TASK_CONFIGURATION_SIZE;
    std::strncpy(config->software_version, "8.08", sizeof config->software_version);
    std::memcpy(config->site_name, volume.site_name, sizeof config->site_name);
    std::memcpy(config->site_name_copy, volume.site_name, sizeof config->site_name_copy);
    config->latitude = deg_to_bin4(volume.latitude);
    config->longitude = deg_to_bin4(volume.longitude);
    config->ground_height = volume.ground_height;
    config->antenna_height = volume.antenna_height;

    bool capped = false;
    // An explicit ray count wins, so capping and the warning happen only when the count comes from
    // angle_step.
    const int16_t rays = volume.rays_per_360 > 0 ? volume.rays_per_360 : RaysPer360(volume.angle_step, &capped);
    if (capped && volume.warn_resolution) {
        char text[128];
        char* out = text;
        // end stops one byte short of the buffer, so the NUL written after the pieces always fits.
        const char* end = text + sizeof text - 1;
        append_text(out, end, "WARNING: resolution degraded from ");
        append_fixed2(out, end, volume.angle_step);
        append_text(out, end, " to ");
        append_fixed2(out, end, 360.0 / 1024);
        append_text(out, end, " degrees.\n");
        *out = '\0';
        log_text(text);
    }
    config->rays_per_360 = rays;
    config->first_ray_index = 0;
    // Every sweep is given the full circle of rays, starting from index 0.
    config->rays_per_sweep = rays;
    config->parameter_block_size = INGEST_PARAMETER_BLOCK_SIZE;
    config->altitude_cm = volume.altitude_cm;
    // The zone name: at most 7 characters and a NUL.
    for (std::size_t i = 0; i < 7 && volume.zone_name[i] != '\0'; ++i) config->zone_name[i] = volume.zone_name[i];
    return STATUS_OK;
}

status_code BuildTaskConfig(task_configuration* task, const volume_description& volume) {
    std::memset(task, 0, sizeof *task);
    task->header.id = TASK_CONFIGURATION_ID;
    task->header.version = TASK_CONFIGURATION_VERSION;
    task->header.size = TASK_CONFIGURATION_SIZE;
    task->header.reserved = 0;
    task->header.flags = 0;
    // An empty mask returns with only the structure header written; the rest of the task stays
    // zero.
    if (mask_is_empty(volume.data_types)) {
        log_text("ERROR: No valid data types in volume.\n");
        return ST_GENERAL_FAILURE;
    }

    task->zero_132 = 0;
    task->data_types = volume.data_types;
    task->prf = volume.prf;
    task->pulse_width = volume.pulse_width;
    task->samples = volume.samples;
    task->copy_298 = volume.copy_298;
    task->word_454 = volume.word_454;
    task->word_456 = volume.word_456;
    task->word_458 = volume.word_458;
    // Calibration is stored in sixteenths, rounded half up: 1.03 gives 16.48 and stores 16.
    task->calibration = static_cast<int16_t>(round_half_up(volume.calibration * 16));
    std::memcpy(task->constants, volume.constants, sizeof task->constants);
    task->flag_bits = volume.flag_bits;

    // Kilometres to centimetres: 0.5 km gives 50000.
    task->first_bin_range = round_half_up(volume.first_bin_km * 100000);
    task->input_bins = volume.input_bins;
    task->output_bins = volume.output_bins;
    task->input_bin_step = volume.input_bin_step;
    task->output_bin_step = volume.output_bin_step;
    // Range of the last output bin: a first bin at 50000 cm and 1000 bins of 25000 cm give 50000 +
    // 999 x 25000 = 25025000 cm.
    task->last_bin_range = task->first_bin_range + (volume.output_bins - 1) * volume.output_bin_step;
    task->word_794 = volume.word_794;

    task->scan_mode = volume.scan_mode;
    // Thousandths of a degree: a 1.0 degree step gives 1000.
    task->angular_resolution = static_cast<int16_t>(round_half_up(volume.angle_step * 1000));
    task->antenna_speed = static_cast<int16_t>(deg_to_bin2(static_cast<float>(volume.antenna_speed)));
    task->sweep_count = volume.sweep_count;
    // For any other scan mode the RHI limits stay zero.
    if (volume.scan_mode == SCAN_MODE_RHI) {
        task->rhi_lower_limit = static_cast<int16_t>(deg_to_bin2(static_cast<float>(volume.rhi_lower)));
        task->rhi_upper_limit = static_cast<int16_t>(deg_to_bin2(static_cast<float>(volume.rhi_upper)));
    }
    // Sweeps beyond the task's 40 fixed-angle slots still count in sweep_count but get no angle.
    const int sweeps = volume.sweep_count < INGEST_MAX_SWEEPS ? volume.sweep_count : INGEST_MAX_SWEEPS;
    for (int s = 0; s < sweeps; ++s)
        task->fixed_angles[s] = static_cast<int16_t>(deg_to_bin2(static_cast<float>(volume.fixed_angles[s])));

    task->wavelength = volume.wavelength;
    task->nyquist_mode = volume.nyquist_mode;
    // A positive Nyquist velocity replaces the given ratio code with the closest match.
    task->prf_ratio_code = volume.nyquist_velocity > 0
                               ? PickPrfRatioCode(volume.prf, volume.wavelength, volume.nyquist_mode,
                                                  volume.nyquist_velocity)
                               : volume.prf_ratio_code;
    task->last_bin_range2 = task->last_bin_range;
    task->horizontal_beam_width = deg_to_bin4(volume.horizontal_beam_width);
    task->vertical_beam_width = deg_to_bin4(volume.vertical_beam_width);
    std::memcpy(task->task_name, volume.task_name, sizeof task->task_name);
    // The description is terminated within its 88 bytes.
    for (std::size_t i = 0; i + 1 < sizeof task->task_description && volume.task_description[i] != '\0'; ++i)
        task->task_description[i] = volume.task_description[i];
    return STATUS_OK;
}

status_code BuildParameterBlock(ingest_parameter_block* block, const volume_description& volume) {
    std::memset(block, 0, sizeof *block);
    // Same rounding as the task's calibration, so the two copies agree.
    block->calibration = static_cast<int16_t>(round_half_up(volume.calibration * 16));
    return STATUS_OK;
}

status_code BuildIngestHeader(ingest_header* header, const volume_description& volume) {
    std::memset(header, 0, sizeof *header);
    header->header.id = INGEST_HEADER_ID;
    header->header.version = INGEST_HEADER_VERSION;
    header->header.size = INGEST_HEADER_SIZE;
    header->header.reserved = 0;
    header->header.flags = 1;
    BuildIngestConfig(&header->config, volume);
    BuildTaskConfig(&header->task, volume);
    BuildParameterBlock(&header->parameters, volume);
    // Must follow BuildTaskConfig, whose memset would clear it; it takes the already converted
    // time, not the source time.
    header->task.volume_time = header->config.volume_time;
    return STATUS_OK;
}

// ---------------------------------------------------------------------------
// Ingest data files.

bool IngestFileName(char* name, std::size_t size, const char* prefix, int sweep, int data_type) {
    const int n = std::snprintf(name, size, "%s%s", prefix, sweep_file_suffix(data_type, sweep));
    // A negative or too large snprintf result both report that the name did not fit.
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

int64_t IngestFileLength(int32_t rays_per_sweep, int32_t max_bins) {
    const int64_t b = max_bins;
    // Per ray: the bins, a pad byte for an odd count, the 12-byte ray header and a 4-byte pointer,
    // plus the 76-byte sweep header once. For 360 rays of 1001 bins: 360 x (1001 + 1 + 16) + 76 =
    // 366556.
    return static_cast<int64_t>(rays_per_sweep) * (b + (b & 1) + 16) + INGEST_SWEEP_HEADER_SIZE;
}

namespace {

// Changed only through SetIngestWriteCall; write_pieces calls it for every by-reference close.
ingest_writev_fn writev_call = ::writev;

// A by-reference file's block: the sweep header and pointer table (the
// file's head), then the ray headers, then the pieces of the gathered write
// (the head, and for each ray its header, its bins and a pad byte).
struct reference_layout {
    std::size_t head;         // bytes of the head
    std::size_t ray_headers;  // offset of the ray headers
    std::size_t pieces;       // offset of the pieces
    // bytes of the whole block
    std::size_t total;
};

reference_layout layout_of(int32_t rays) {
    reference_layout l{};
    // For 360 rays: head = 76 + 1440 = 1516, and the ray headers start there.
    l.head = INGEST_SWEEP_HEADER_SIZE + 4 * static_cast<std::size_t>(rays);
    l.ray_headers = l.head;
    const std::size_t after_headers = l.ray_headers + RAY_HEADER_SIZE * static_cast<std::size_t>(rays);
    // Rounded up to iovec alignment so the pieces array that follows can be used as iovec.
    l.pieces = (after_headers + alignof(iovec) - 1) / alignof(iovec) * alignof(iovec);
    // One piece for the head and at most three per ray: header, bins and pad byte.
    l.total = l.pieces + sizeof(iovec) * (1 + 3 * static_cast<std::size_t>(rays));
    return l;
}

iovec* pieces_of(const ingest_data_file& file) {
    // The layout is recomputed from rays_per_sweep, so that count must stay fixed while the file
    // is open.
    return reinterpret_cast<iovec*>(static_cast<uint8_t*>(file.address) + layout_of(file.rays_per_sweep).pieces);
}

// The pad byte of a ray of an odd bin count.
const uint8_t zero_byte[1] = {0};

// Creates the file of a by-reference store; its block holds the head only.
status_code create_by_reference(const char* path, int32_t rays, void** address, int32_t* fd) {
    // O_EXCL makes creation fail when the file already exists, so an existing file is not
    // overwritten.
    const int d = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (d < 0) return status_from_errno_text(errno, 1, path);
    // Only the head, ray headers and pieces array are allocated, not the file's reserved length.
    void* block = std::malloc(layout_of(rays).total);
    if (block == nullptr) {
        const status_code code = status_from_errno_text(ENOMEM, 1, path);
        ::close(d);
        ::unlink(path);
        return code;
    }
    *address = block;
    *fd = d;
    return STATUS_OK;
}

// Writes the pieces whole, resuming after short writes; a write that makes
// no progress counts as a full device.
status_code write_pieces(int fd, iovec* pieces, int count) {
    while (count > 0) {
        // At most IOV_MAX pieces go per call; the loop sends the rest.
        const ssize_t n = writev_call(fd, pieces, count < IOV_MAX ? count : IOV_MAX);
        if (n < 0) {
            if (errno == EINTR) continue;
            return status_from_errno_text(errno, 1, "CloseIngestFile()");
        }
        if (n == 0) return status_from_errno_text(ENOSPC, 1, "CloseIngestFile()");
        auto left = static_cast<std::size_t>(n);
        // Skips the pieces written whole, then trims the one cut off midway so the next call
        // starts at its first unwritten byte; this edits the array in place.
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (left > 0) {
            pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return STATUS_OK;
}

// The gathered write of a by-reference file, its unused end, and the close.
status_code close_by_reference(ingest_data_file* file) {
    iovec* pieces = pieces_of(*file);
    // Piece 0 is filled only now; StoreIngestRay starts appending at index 1.
    pieces[0].iov_base = file->address;
    pieces[0].iov_len = layout_of(file->rays_per_sweep).head;
    status_code code = write_pieces(file->fd, pieces, file->pieces);
    // The rest of the reserved length reads as zeros, as in a copied file.
    if (code == STATUS_OK && ::ftruncate(file->fd, file->size) != 0)
        code = status_from_errno_text(errno, 1, "CloseIngestFile()");
    // The descriptor is closed and the block freed even after a failed write; a close error is
    // reported only when nothing failed before it.
    if (::close(file->fd) != 0 && code == STATUS_OK) code = status_from_errno_text(errno, 1, "CloseIngestFile()");
    std::free(file->address);
    return code;
}

}  // namespace

// Null restores the system writev.
void SetIngestWriteCall(ingest_writev_fn write_call) { writev_call = write_call != nullptr ? write_call : ::writev; }

status_code OpenIngestFile(ingest_data_file* file, const char* path, const ingest_header& header, int sweep,
                           int data_type, const ymds_time& start_time, int32_t max_bins,
                           ingest_ray_storage storage) {
    // A failed open leaves the record zeroed with a null address, so later calls return
    // ST_IMAP_NOT_OPEN.
    std::memset(file, 0, sizeof *file);
    const int32_t rays = header.config.rays_per_sweep;
    // Space is reserved for the longer of the caller's maximum and the task's output bins.
    const int32_t bins = max_bins > header.task.output_bins ? max_bins : header.task.output_bins;
    const int64_t length = IngestFileLength(rays, bins);
    // The size field is 32-bit, so a length past INT32_MAX is refused before anything is created.
    if (rays < 0 || bins < 0 || length > INT32_MAX) return status_from_errno_text(EINVAL, 1, path);

    void* address = nullptr;
    int32_t size = static_cast<int32_t>(length);
    int32_t fd = 0;
    const status_code st = storage == INGEST_RAYS_BY_REFERENCE
                               ? create_by_reference(path, rays, &address, &fd)
                               : imap_create(path, size, &address, &size, &fd);
    if (st != STATUS_OK) return st;

    const int32_t head = INGEST_SWEEP_HEADER_SIZE + 4 * rays;
    // Zeroing the pointer table marks every slot empty, which IngestSlotUsed relies on.
    std::memset(address, 0, static_cast<std::size_t>(head));
    ingest_sweep_header h{};
    h.header.id = INGEST_SWEEP_HEADER_ID;
    h.header.version = INGEST_SWEEP_HEADER_VERSION;
    h.header.size = INGEST_SWEEP_HEADER_SIZE;
    h.header.flags = 1;
    h.start_time = start_time;
    h.sweep_number = static_cast<int16_t>(sweep);
    h.rays_per_360 = header.config.rays_per_360;
    h.first_ray_index = header.config.first_ray_index;
    h.rays_per_sweep = header.config.rays_per_sweep;
    h.rays_stored = 0;
    // Sweep numbers outside 1 to 40 leave the fixed angle at zero.
    if (sweep >= 1 && sweep <= INGEST_MAX_SWEEPS) h.fixed_angle = header.task.fixed_angles[sweep - 1];
    h.bits_per_bin = 8;
    h.data_type = static_cast<uint16_t>(data_type);
    std::memcpy(address, &h, sizeof h);

    file->address = address;
    file->size = size;
    file->fd = fd;
    file->rays_per_sweep = rays;
    file->area_size = size - head;
    // The ray area is the reserved length after the head; StoreIngestRay refuses rays beyond it.
    file->write_position = 0;
    file->storage = storage;
    // Piece 0 is kept for the head and filled in at the close.
    file->pieces = 1;  // the head
    return STATUS_OK;
}

namespace {

int32_t* pointer_table(const ingest_data_file& file) {
    return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(file.address) + INGEST_SWEEP_HEADER_SIZE);
}

}  // namespace

bool IngestSlotUsed(const ingest_data_file& file, int slot) {
    if (file.address == nullptr || slot < 0 || slot >= file.rays_per_sweep) return false;
    // Pointers hold offset plus one, so 0 marks an empty slot even though the first ray sits at
    // offset 0.
    return pointer_table(file)[slot] != 0;
}

status_code StoreIngestRay(ingest_data_file* file, int slot, const ray_header& ray, const uint8_t* bins) {
    if (file->address == nullptr) return ST_IMAP_NOT_OPEN;
    // All checks come before any write, so a refused ray leaves the file unchanged.
    if (slot < 0 || slot >= file->rays_per_sweep || ray.bins < 0 || IngestSlotUsed(*file, slot))
        return status_from_errno(EINVAL);
    const int32_t n = ray.bins;
    // Ray lengths are even: 1001 bins take 12 + 1001 + 1 = 1014 bytes.
    const int32_t bytes = RAY_HEADER_SIZE + n + (n & 1);
    if (bytes > file->area_size - file->write_position) return status_from_errno(ENOSPC);

    auto* base = static_cast<uint8_t*>(file->address);
    auto* h = static_cast<ingest_sweep_header*>(file->address);
    if (file->storage == INGEST_RAYS_BY_REFERENCE) {
        // The ray headers lie in store order after the head.
        uint8_t* header = base + layout_of(file->rays_per_sweep).ray_headers +
                          static_cast<std::size_t>(RAY_HEADER_SIZE) * static_cast<std::size_t>(h->rays_stored);
        // By reference, headers are placed by store count, not slot, in the order of the gathered
        // write; the slot's pointer still gives the ray's offset in the file.
        std::memcpy(header, &ray, RAY_HEADER_SIZE);
        iovec* pieces = pieces_of(*file);
        pieces[file->pieces++] = iovec{header, RAY_HEADER_SIZE};
        // Only the caller's pointer is kept; the bins are read at CloseIngestFile.
        if (n > 0) pieces[file->pieces++] = iovec{const_cast<uint8_t*>(bins), static_cast<std::size_t>(n)};
        if (n & 1) pieces[file->pieces++] = iovec{const_cast<uint8_t*>(zero_byte), 1};
    } else {
        // In copied mode the ray goes straight to its final file offset: the head plus the write
        // position.
        uint8_t* at = base + INGEST_SWEEP_HEADER_SIZE + 4 * file->rays_per_sweep + file->write_position;
        std::memcpy(at, &ray, RAY_HEADER_SIZE);
        if (n > 0) std::memcpy(at + RAY_HEADER_SIZE, bins, static_cast<std::size_t>(n));
        if (n & 1) at[RAY_HEADER_SIZE + n] = 0;
    }
    // A first ray stored in slot 5 at position 0 puts 1 in pointer 5; the next ray starts at 1014.
    pointer_table(*file)[slot] = file->write_position + 1;
    file->write_position += bytes;
    ++h->rays_stored;
    return STATUS_OK;
}

status_code CloseIngestFile(ingest_data_file* file) {
    if (file->address == nullptr) return ST_IMAP_NOT_OPEN;
    auto* h = static_cast<ingest_sweep_header*>(file->address);
    // The size word counts only the bytes in use; the rest of the reserved length stays zero.
    h->header.size = INGEST_SWEEP_HEADER_SIZE + 4 * file->rays_per_sweep + file->write_position;
    const status_code st = file->storage == INGEST_RAYS_BY_REFERENCE
                               ? close_by_reference(file)
                               : imapclose(file->address, file->size, file->fd);
    // The record is cleared whatever the status, so a second close returns ST_IMAP_NOT_OPEN.
    std::memset(file, 0, sizeof *file);
    return st;
}

namespace {

// Heap blocks up to this size are served from the heap rather than by a
// mapping of their own (the largest ingest file is 1024 rays of 3072 bins,
// about 3 MB).
constexpr int INGEST_BLOCK_HEAP_LIMIT = 16 << 20;

}  // namespace

void KeepIngestBlocksOnHeap() {
    // Under glibc, blocks below 16 MiB come from the heap instead of a mapping of their own, and a
    // 32 MiB trim threshold keeps freed heap memory for the next block.
    mallopt(M_MMAP_THRESHOLD, INGEST_BLOCK_HEAP_LIMIT);
    mallopt(M_TRIM_THRESHOLD, 2 * INGEST_BLOCK_HEAP_LIMIT);
    imap_use_mmap(0);
}

void RemoveIngestFiles(const ingest_header& header, const char* prefix, const char* label) {
    int sweeps = header.task.sweep_count;
    // Capped like the task's fixed angles.
    if (sweeps > INGEST_MAX_SWEEPS) sweeps = INGEST_MAX_SWEEPS;
    char name[INGEST_NAME_SIZE];
    for (int s = 1; s <= sweeps; ++s) {
        for (int t = 0; t <= LAST_DATA_TYPE; ++t) {
            if (!mask_test(header.task.data_types, t)) continue;
            // A name too long for the buffer is skipped; a failed remove is printed and the loop
            // goes on.
            if (!IngestFileName(name, sizeof name, prefix, s, t)) continue;
            if (std::remove(name) != 0) std::perror(label != nullptr ? label : name);
        }
    }
}
