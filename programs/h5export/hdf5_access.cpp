// HDF5 access layer of h5export (see hdf5_access.h).
#include "hdf5_access.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <libdeflate.h>
#include <sys/mman.h>

#include "base/memory.h"
#include "base/status_codes.h"

static_assert(sizeof(int) == 4, "integer attributes and datasets are 32-bit");

namespace {

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// A refusal that leaves the file untouched: reported, not returned.
void report_refusal(const char* text) { report_status_args(ST_HDF5_FAILED, 1, text); }

// A refusal whose text names the object; the text is composed here and
// handed to the reporter, which copies it at once.
template <typename... Args>
void report_refusal_fmt(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    report_status_args(ST_HDF5_FAILED, 1, text);
}

// The errno of the first failure since the file was created or opened that
// came from a system call (h5_system_error).
int first_system_error = 0;

// Walked upwards, the error stack's first entry is where the failure began.
herr_t note_first_entry(unsigned n, const H5E_error2_t* entry, void* from_driver_io) {
    if (n == 0) {
        *static_cast<bool*>(from_driver_io) =
            entry->maj_num == H5E_IO && std::strncmp(entry->func_name, "H5FD", 4) == 0;
    }
    return 0;
}

// Whether the library's failure began in its file driver's input or output
// (a write, a seek, a truncation): the one layer that makes the system
// calls, which left errno to tell why.  Any other failure (a name taken, an
// address past the file's 4-byte limit) leaves errno as an earlier call set
// it, which would tell a wrong reason.
bool failed_in_a_system_call() {
    bool from_driver_io = false;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, note_first_entry, &from_driver_io);
    return from_driver_io;
}

// The failure of an HDF5 call (or a size check before it), with the call and
// the object's name attached for the caller's report.  Called right after
// the call failed, so that errno is still the one its system call left.
status_code hdf5_failure(const char* call, const char* name) {
    const int error = errno;
    if (first_system_error == 0 && error != 0 && failed_in_a_system_call()) first_system_error = error;
    return attach_status_text(ST_HDF5_FAILED, 3, "%s(%s)", call, name != nullptr ? name : "");
}

// Before a file is created or opened: the library's own printing of its
// error stack goes off (the program says what failed in its own lines, and
// the stack's text would come last and bury them), and no failure of an
// earlier file is this one's.
void begin_file() {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    first_system_error = 0;
}

// Closes whatever identifiers are valid; the first failing close is kept in
// the result when nothing failed before.
status_code close_all(status_code result, const char* name, hid_t attribute, hid_t dataset, hid_t plist,
                      hid_t type, hid_t space) {
    if (attribute >= 0 && H5Aclose(attribute) < 0 && result == STATUS_OK) result = hdf5_failure("H5Aclose", name);
    if (dataset >= 0 && H5Dclose(dataset) < 0 && result == STATUS_OK) result = hdf5_failure("H5Dclose", name);
    if (plist >= 0 && H5Pclose(plist) < 0 && result == STATUS_OK) result = hdf5_failure("H5Pclose", name);
    if (type >= 0 && H5Tclose(type) < 0 && result == STATUS_OK) result = hdf5_failure("H5Tclose", name);
    if (space >= 0 && H5Sclose(space) < 0 && result == STATUS_OK) result = hdf5_failure("H5Sclose", name);
    return result;
}

// One attribute: scalar when count is 0, else one-dimensional of count
// elements.  base_type is copied; string_size > 0 sets the copy's size.
status_code write_attribute(hid_t location, const char* name, hid_t base_type, std::size_t string_size,
                            const void* value, hsize_t count, bool report_calls) {
    status_code result = STATUS_OK;
    hid_t type = -1;
    hid_t attribute = -1;
    hid_t space = H5Screate(H5S_SCALAR);
    if (space < 0) return hdf5_failure("H5Screate", name);
    if (count > 0 && H5Sset_extent_simple(space, 1, &count, nullptr) < 0) {
        result = hdf5_failure("H5Sset_extent_simple", name);
    }
    if (result == STATUS_OK) {
        type = H5Tcopy(base_type);
        if (type < 0) result = hdf5_failure("H5Tcopy", name);
    }
    if (result == STATUS_OK && string_size > 0 && H5Tset_size(type, string_size) < 0) {
        result = hdf5_failure("H5Tset_size", name);
    }
    if (result == STATUS_OK) {
        attribute = H5Acreate2(location, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
        if (attribute < 0) {
            result = hdf5_failure("H5Acreate2", name);
            if (report_calls) report_refusal("Error H5Acreate");
        }
    }
    if (result == STATUS_OK && H5Awrite(attribute, type, value) < 0) {
        result = hdf5_failure("H5Awrite", name);
        if (report_calls) report_refusal("Error H5Awrite");
    }
    return close_all(result, name, attribute, -1, -1, type, space);
}

// ---- The chunk compressor ------------------------------------------------------
//
// Every dataset is one chunk in the zlib format of HDF5's deflate filter,
// level 6.  The chunk is compressed here with libdeflate, several times
// faster than zlib for the same format, and handed to the library finished,
// so the library neither copies the values nor runs a filter of its own.
// One compressor serves the whole process: allocated with the first chunk,
// freed at exit.
//
// Its memory comes straight from mmap: the program may exit from a signal
// handler that interrupted an allocation, and an exit handler that called
// free() then would wait for ever on the allocator's lock; munmap is safe
// there.

// Each mapping begins with its length, so that the release needs no table.
constexpr std::size_t MAPPING_HEADER = 64;

void* map_compressor_memory(std::size_t size) {
    const std::size_t length = size + MAPPING_HEADER;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    std::memcpy(mapping, &length, sizeof length);
    return static_cast<unsigned char*>(mapping) + MAPPING_HEADER;
}

void unmap_compressor_memory(void* memory) {
    if (memory == nullptr) return;
    unsigned char* mapping = static_cast<unsigned char*>(memory) - MAPPING_HEADER;
    std::size_t length = 0;
    std::memcpy(&length, mapping, sizeof length);
    munmap(mapping, length);
}

libdeflate_compressor* chunk_compressor = nullptr;
bool compressor_release_registered = false;

void release_chunk_compressor() {
    libdeflate_compressor* compressor = chunk_compressor;
    chunk_compressor = nullptr;
    if (compressor != nullptr) libdeflate_free_compressor(compressor);
}

libdeflate_compressor* the_chunk_compressor() {
    if (chunk_compressor != nullptr) return chunk_compressor;
    if (!compressor_release_registered) {
        if (std::atexit(release_chunk_compressor) != 0) return nullptr;
        compressor_release_registered = true;
    }
    libdeflate_set_memory_allocator(map_compressor_memory, unmap_compressor_memory);
    chunk_compressor = libdeflate_alloc_compressor(CHUNK_DEFLATE_LEVEL);
    return chunk_compressor;
}

// A chunk's compressed bytes, in a buffer of the compressor's bound.
struct packed_chunk {
    c_buffer<unsigned char> bytes;
    std::size_t size = 0;
};

status_code pack_chunk(const void* data, std::size_t bytes, const char* name, packed_chunk* packed) {
    libdeflate_compressor* compressor = the_chunk_compressor();
    // The compressor is refused only when its memory cannot be had.
    if (compressor == nullptr) return status_from_errno_text(ENOMEM, 3, "%s(%s)", "libdeflate_alloc_compressor", name);
    const std::size_t capacity = libdeflate_zlib_compress_bound(compressor, bytes);
    packed->bytes.reset(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!packed->bytes) return status_from_errno_text(ENOMEM, 3, "compression buffer(%s)", name);
    return h5_deflate_chunk(data, bytes, packed->bytes.get(), capacity, &packed->size, name);
}

// One dataset of the given dimensions, stored as one deflated chunk: the
// file type is the native type in little-endian order, the data are in
// native order (the values' bytes are the file's).  With flip set (two
// dimensions) the rows are filled into the buffer that is compressed in
// reverse order, so that the dataset's row i is row rows - 1 - i of the data.
static_assert(std::endian::native == std::endian::little, "chunks are compressed from values in native order");
status_code write_dataset(hid_t location, const char* name, int rank, const hsize_t* dims, hid_t native_type,
                          std::size_t value_size, const void* data, bool flip) {
    // HDF5 keeps a chunk's size in 32 bits.
    uint64_t total = value_size;
    for (int i = 0; i < rank; ++i) total *= dims[i];
    if (total > std::numeric_limits<uint32_t>::max()) return hdf5_failure("chunk size", name);
    const auto bytes = static_cast<std::size_t>(total);

    c_buffer<unsigned char> flipped;
    const void* values = data;
    if (flip) {
        const std::size_t rows = static_cast<std::size_t>(dims[0]);
        const std::size_t row_bytes = bytes / rows;
        flipped.reset(static_cast<unsigned char*>(std::malloc(bytes)));
        if (!flipped) return status_from_errno_text(ENOMEM, 3, "flip buffer(%s)", name);
        const auto* source = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < rows; ++i) {
            std::memcpy(flipped.get() + i * row_bytes, source + (rows - 1 - i) * row_bytes, row_bytes);
        }
        values = flipped.get();
    }
    packed_chunk packed;
    status_code result = pack_chunk(values, bytes, name, &packed);
    flipped.reset();
    if (result != STATUS_OK) return result;

    hid_t type = -1;
    hid_t plist = -1;
    hid_t dataset = -1;
    hid_t space = H5Screate_simple(rank, dims, nullptr);
    if (space < 0) return hdf5_failure("H5Screate_simple", name);
    type = H5Tcopy(native_type);
    if (type < 0 || H5Tset_order(type, H5T_ORDER_LE) < 0) result = hdf5_failure("H5Tset_order", name);
    if (result == STATUS_OK) {
        plist = H5Pcreate(H5P_DATASET_CREATE);
        if (plist < 0) result = hdf5_failure("H5Pcreate", name);
    }
    if (result == STATUS_OK && H5Pset_chunk(plist, rank, dims) < 0) result = hdf5_failure("H5Pset_chunk", name);
    // The filter stays in the pipeline: it is what tells every reader how
    // to inflate the chunk.
    if (result == STATUS_OK && H5Pset_deflate(plist, CHUNK_DEFLATE_LEVEL) < 0) {
        result = hdf5_failure("H5Pset_deflate", name);
    }
    if (result == STATUS_OK) {
        dataset = H5Dcreate2(location, name, type, space, H5P_DEFAULT, plist, H5P_DEFAULT);
        if (dataset < 0) result = hdf5_failure("H5Dcreate2", name);
    }
    // Filter mask 0: every filter of the pipeline was applied.
    const hsize_t origin[2] = {0, 0};
    if (result == STATUS_OK && H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, origin, packed.size, packed.bytes.get()) < 0) {
        result = hdf5_failure("H5Dwrite_chunk", name);
    }
    // Closing the dataset may write what the library still holds: a full
    // disk shows here.
    return close_all(result, name, -1, dataset, plist, type, space);
}

// A two-dimensional dataset, flipped top to bottom when asked.
status_code write_2d(hid_t location, const char* name, int32_t xsize, int32_t ysize, const void* data,
                     std::size_t value_size, hid_t native_type, int flip) {
    if (xsize <= 0 || ysize <= 0) return hdf5_failure("dataset size", name);
    if (data == nullptr) return hdf5_failure("dataset data", name);
    const hsize_t dims[2] = {static_cast<hsize_t>(ysize), static_cast<hsize_t>(xsize)};
    return write_dataset(location, name, 2, dims, native_type, value_size, data, flip != 0);
}

status_code write_1d(hid_t location, const char* name, int32_t count, const void* data, std::size_t value_size,
                     hid_t native_type) {
    if (count <= 0) return hdf5_failure("dataset size", name);
    if (data == nullptr) return hdf5_failure("dataset data", name);
    const hsize_t dims[1] = {static_cast<hsize_t>(count)};
    return write_dataset(location, name, 1, dims, native_type, value_size, data, false);
}

// Opens an attribute whose dataspace holds exactly one element.
hid_t open_scalar_attribute(hid_t location, const char* name) {
    hid_t attribute = H5Aopen(location, name, H5P_DEFAULT);
    if (attribute < 0) return attribute;
    hid_t space = H5Aget_space(attribute);
    const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    if (space >= 0) H5Sclose(space);
    if (points != 1) {
        H5Aclose(attribute);
        return -1;
    }
    return attribute;
}

int read_scalar_attribute(hid_t location, const char* name, hid_t base_type, std::size_t string_size,
                          void* buffer) {
    hid_t attribute = open_scalar_attribute(location, name);
    if (attribute < 0) return -1;
    int result = -1;
    hid_t type = H5Tcopy(base_type);
    if (type >= 0 && (string_size == 0 || H5Tset_size(type, string_size) >= 0)) {
        result = H5Aread(attribute, type, buffer) < 0 ? -1 : 1;
    }
    if (type >= 0) H5Tclose(type);
    H5Aclose(attribute);
    return result;
}

// The one-dimensional length of an attribute, reported under the routine's
// name when its rank is not 1 or its length is 0 or above max_count.
int attribute_array_length(hid_t attribute, const char* routine, const char* name, int32_t max_count,
                           int32_t* count) {
    hid_t space = H5Aget_space(attribute);
    if (space < 0) return -1;
    int result = -1;
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank != 1) {
        report_refusal_fmt("%s: Rank of %s was %d", routine, name, rank);
    } else {
        hsize_t length = 0;
        if (H5Sget_simple_extent_dims(space, &length, nullptr) == 1) {
            if (length == 0 || length > static_cast<hsize_t>(max_count)) {
                report_refusal_fmt("%s: Array %s size %d invalid", routine, name,
                                   length > static_cast<hsize_t>(std::numeric_limits<int32_t>::max())
                                       ? -1
                                       : static_cast<int>(length));
            } else {
                *count = static_cast<int32_t>(length);
                result = 1;
            }
        }
    }
    H5Sclose(space);
    return result;
}

// Reads a whole dataset of at most capacity values into buffer.
int read_dataset(hid_t location, const char* routine, const char* name, hid_t native_type, void* buffer,
                 std::size_t capacity) {
    hid_t dataset = H5Dopen2(location, name, H5P_DEFAULT);
    if (dataset < 0) return static_cast<int>(dataset);
    int result = -1;
    hid_t space = H5Dget_space(dataset);
    const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    if (points < 0) {
        result = -1;
    } else if (static_cast<std::size_t>(points) > capacity) {
        report_refusal_fmt("%s: Dataset %s does not fit its buffer", routine, name);
    } else {
        const herr_t read = H5Dread(dataset, native_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
        result = read < 0 ? static_cast<int>(read) : 1;
    }
    if (space >= 0) H5Sclose(space);
    H5Dclose(dataset);
    return result;
}

// The dimensions of a dataset whose rank must be rank.
int dataset_dims(hid_t location, const char* routine, const char* name, int rank, hsize_t* dims) {
    hid_t dataset = H5Dopen2(location, name, H5P_DEFAULT);
    if (dataset < 0) return static_cast<int>(dataset);
    int result = -1;
    hid_t space = H5Dget_space(dataset);
    if (space >= 0) {
        const int found = H5Sget_simple_extent_ndims(space);
        if (found != rank) {
            report_refusal_fmt("%s: Rank of %s was %d", routine, name, found);
        } else if (H5Sget_simple_extent_dims(space, dims, nullptr) == rank) {
            result = 1;
        }
        H5Sclose(space);
    }
    H5Dclose(dataset);
    return result;
}

int clamp_dim(hsize_t value) {
    return value > static_cast<hsize_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int>(value);
}

}  // namespace

// ---- The chunk compressor ---------------------------------------------------

status_code h5_deflate_chunk(const void* data, std::size_t bytes, void* out, std::size_t capacity,
                             std::size_t* packed_size, const char* name) {
    *packed_size = 0;
    libdeflate_compressor* compressor = the_chunk_compressor();
    // The compressor is refused only when its memory cannot be had.
    if (compressor == nullptr) return status_from_errno_text(ENOMEM, 3, "%s(%s)", "libdeflate_alloc_compressor", name);
    // 0 means the output did not fit: never with the compressor's bound.
    const std::size_t packed = libdeflate_zlib_compress(compressor, data, bytes, out, capacity);
    if (packed == 0) return hdf5_failure("libdeflate_zlib_compress", name);
    *packed_size = packed;
    return STATUS_OK;
}

const char* h5_status_text(status_code code) {
    if (status_base(code) != ST_HDF5_FAILED || status_slot(code) == 0) return message_text_static(code, 0, nullptr);
    const status_arg step[1] = {attached_text_of(code)};
    return message_text_static(status_base(code), 1, step);
}

// ---- Files and groups -----------------------------------------------------

// The HDF5 library does not check the allocation of a file's metadata cache
// before it uses it: when memory runs out just there, creating or opening a
// file crashes inside the library instead of failing.  Taking the room the
// cache and the library's start-up need, and giving it back at once, right
// before, turns such a crash into a reported failure (the room is unmapped
// again, so the library's own allocations find it).
constexpr std::size_t FILE_OPEN_ROOM = std::size_t{1} << 20;

status_code room_for_file(const char* call, const char* path) {
    void* room = std::malloc(FILE_OPEN_ROOM);
    if (room == nullptr) return status_from_errno_text(ENOMEM, 3, "%s(%s)", call, path);
    std::free(room);
    return STATUS_OK;
}

status_code h5_create_odim_file(const char* path, hid_t* file) {
    *file = -1;
    begin_file();
    if (is_empty(path)) return hdf5_failure("H5Fcreate", "");
    if (const status_code room = room_for_file("H5Fcreate", path); room != STATUS_OK) return room;
    hid_t fcpl = H5Pcreate(H5P_FILE_CREATE);
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    status_code result = STATUS_OK;
    if (fcpl < 0 || fapl < 0) result = hdf5_failure("H5Pcreate", path);
    if (result == STATUS_OK &&
        (H5Pset_userblock(fcpl, 0) < 0 || H5Pset_sym_k(fcpl, 1, 1) < 0 || H5Pset_istore_k(fcpl, 1) < 0 ||
         H5Pset_sizes(fcpl, 4, 4) < 0 || H5Pset_meta_block_size(fapl, 0) < 0)) {
        result = hdf5_failure("H5Pset", path);
    }
    if (result == STATUS_OK) {
        H5check();
        *file = H5Fcreate(path, H5F_ACC_TRUNC, fcpl, fapl);
        if (*file < 0) result = hdf5_failure("H5Fcreate", path);
    }
    if (fapl >= 0) H5Pclose(fapl);
    if (fcpl >= 0) H5Pclose(fcpl);
    return result;
}

status_code h5_reopen_odim_file(const char* path, hid_t* file) {
    *file = -1;
    begin_file();
    if (is_empty(path)) return hdf5_failure("H5Fopen", "");
    if (const status_code room = room_for_file("H5Fopen", path); room != STATUS_OK) return room;
    H5check();
    *file = H5Fopen(path, H5F_ACC_RDWR, H5P_DEFAULT);
    return *file < 0 ? hdf5_failure("H5Fopen", path) : STATUS_OK;
}

status_code h5_close_file(hid_t file) { return H5Fclose(file) < 0 ? hdf5_failure("H5Fclose", "file") : STATUS_OK; }

int h5_system_error() { return first_system_error; }

status_code h5_create_group(hid_t location, const char* name, hid_t* group) {
    *group = -1;
    if (is_empty(name)) return hdf5_failure("H5Gcreate2", "");
    *group = H5Gcreate2(location, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    return *group < 0 ? hdf5_failure("H5Gcreate2", name) : STATUS_OK;
}

status_code h5_open_group(hid_t location, const char* name, hid_t* group) {
    *group = -1;
    if (is_empty(name)) return hdf5_failure("H5Gopen2", "");
    *group = H5Gopen2(location, name, H5P_DEFAULT);
    return *group < 0 ? hdf5_failure("H5Gopen2", name) : STATUS_OK;
}

status_code h5_close_group(hid_t group) {
    return H5Gclose(group) < 0 ? hdf5_failure("H5Gclose", "group") : STATUS_OK;
}

// ---- Writers --------------------------------------------------------------

status_code writeStrAttr(hid_t location, const char* name, const char* text) {
    if (is_empty(name) || is_empty(text)) {
        report_refusal("writeStrAttr: Name or Data can't be NULL");
        return STATUS_OK;
    }
    return write_attribute(location, name, H5T_C_S1, std::strlen(text) + 1, text, 0, false);
}

status_code writeStrAttrArray(hid_t location, const char* name, const char* data, int32_t string_length,
                              int32_t count) {
    if (is_empty(name) || data == nullptr) {
        report_refusal("writeStrAttrArray: Name can't be NULL");
        return STATUS_OK;
    }
    if (string_length <= 0 || count <= 0) {
        report_refusal("writeStrAttrArray: Array size or data length can't be zero");
        return STATUS_OK;
    }
    return write_attribute(location, name, H5T_C_S1, static_cast<std::size_t>(string_length), data,
                           static_cast<hsize_t>(count), false);
}

status_code writeIntArr(hid_t location, const char* name, int32_t value) {
    if (is_empty(name)) {
        report_refusal("writeIntArr: Name can't be NULL");
        return STATUS_OK;
    }
    return write_attribute(location, name, H5T_NATIVE_INT, 0, &value, 0, false);
}

status_code writeFltAttr(hid_t location, const char* name, float value) {
    if (is_empty(name)) {
        report_refusal("writeFltAttr: Name can't be NULL");
        return STATUS_OK;
    }
    return write_attribute(location, name, H5T_NATIVE_FLOAT, 0, &value, 0, false);
}

status_code writeFltAttrArray(hid_t location, const char* name, const float* data, int32_t count) {
    if (is_empty(name) || data == nullptr) {
        report_refusal("writeFltAttrArray: Name can't be NULL");
        return STATUS_OK;
    }
    if (count <= 0) {
        report_refusal("writeFltAttrArray: Zero array size");
        return STATUS_OK;
    }
    return write_attribute(location, name, H5T_NATIVE_FLOAT, 0, data, static_cast<hsize_t>(count), true);
}

status_code write2dUcharDset(hid_t location, const char* name, int32_t xsize, int32_t ysize, const uint8_t* data,
                             int flip) {
    if (is_empty(name)) {
        report_refusal("write2dUcharDset: Name can't be NULL");
        return STATUS_OK;
    }
    return write_2d(location, name, xsize, ysize, data, 1, H5T_NATIVE_UCHAR, flip);
}

status_code write2DUshortDset(hid_t location, const char* name, int32_t xsize, int32_t ysize,
                              const uint16_t* data, int flip) {
    if (is_empty(name)) {
        report_refusal("write2DUshortDset: Name can't be NULL");
        return STATUS_OK;
    }
    return write_2d(location, name, xsize, ysize, data, 2, H5T_NATIVE_USHORT, flip);
}

status_code write1DIntDset(hid_t location, const char* name, int32_t count, const int32_t* data) {
    if (is_empty(name)) {
        report_refusal("Error: Name can't be NULL");
        return STATUS_OK;
    }
    return write_1d(location, name, count, data, sizeof(int32_t), H5T_NATIVE_INT);
}

status_code write1DFltDset(hid_t location, const char* name, int32_t count, const float* data) {
    if (is_empty(name)) {
        report_refusal("Error: Name can't be NULL");
        return STATUS_OK;
    }
    return write_1d(location, name, count, data, sizeof(float), H5T_NATIVE_FLOAT);
}

// ---- Readers --------------------------------------------------------------

int h5TypeCode(hid_t type) {
    if (H5Tequal(type, H5T_NATIVE_UCHAR) > 0) return H5_TYPE_UCHAR;
    if (H5Tequal(type, H5T_NATIVE_USHORT) > 0) return H5_TYPE_USHORT;
    if (H5Tequal(type, H5T_NATIVE_INT) > 0) return H5_TYPE_INT;
    if (H5Tequal(type, H5T_NATIVE_FLOAT) > 0) return H5_TYPE_FLOAT;
    return H5_TYPE_OTHER;
}

int readAttrType(hid_t location, const char* name, int* code) {
    if (is_empty(name)) {
        std::puts("Error: Name can't be NULL");
        return -1;
    }
    hid_t attribute = H5Aopen(location, name, H5P_DEFAULT);
    if (attribute < 0) return static_cast<int>(attribute);
    hid_t type = H5Aget_type(attribute);
    int result = -1;
    if (type >= 0) {
        *code = h5TypeCode(type);
        H5Tclose(type);
        result = 1;
    }
    H5Aclose(attribute);
    return result;
}

int readDsetType(hid_t location, const char* name, int* code) {
    if (is_empty(name)) {
        std::puts("Error: Name can't be NULL");
        return -1;
    }
    hid_t dataset = H5Dopen2(location, name, H5P_DEFAULT);
    if (dataset < 0) return static_cast<int>(dataset);
    hid_t type = H5Dget_type(dataset);
    int result = -1;
    if (type >= 0) {
        *code = h5TypeCode(type);
        H5Tclose(type);
        result = 1;
    }
    H5Dclose(dataset);
    return result;
}

int readStrAttr(hid_t location, const char* name, char* buffer, int32_t string_size) {
    if (is_empty(name) || buffer == nullptr || string_size < 1) {
        report_refusal("Error: Name or Data can't be NULL");
        return -1;
    }
    const int result = read_scalar_attribute(location, name, H5T_C_S1, static_cast<std::size_t>(string_size), buffer);
    buffer[string_size - 1] = '\0';
    return result;
}

int readStrAttrArray(hid_t location, const char* name, char* buffer, int32_t* count, int32_t max_count,
                     int32_t string_size) {
    if (is_empty(name) || buffer == nullptr || string_size < 1) {
        report_refusal("readStrAttrArray: Name or Data can't be NULL");
        return -1;
    }
    if (max_count < 1) {
        report_refusal("readStrAttrArray: Max size must be GE 1");
        return -1;
    }
    hid_t attribute = H5Aopen(location, name, H5P_DEFAULT);
    if (attribute < 0) return static_cast<int>(attribute);
    int result = attribute_array_length(attribute, "readStrAttrArray", name, max_count, count);
    if (result == 1) {
        hid_t type = H5Tcopy(H5T_C_S1);
        if (type < 0 || H5Tset_size(type, static_cast<std::size_t>(string_size)) < 0 ||
            H5Aread(attribute, type, buffer) < 0) {
            result = -1;
        }
        if (type >= 0) H5Tclose(type);
    }
    H5Aclose(attribute);
    return result;
}

int readIntAttr(hid_t location, const char* name, int32_t* value) {
    if (is_empty(name) || value == nullptr) {
        report_refusal("Error: Name can't be NULL");
        return -1;
    }
    return read_scalar_attribute(location, name, H5T_NATIVE_INT, 0, value);
}

int readFltAttr(hid_t location, const char* name, float* value) {
    if (is_empty(name) || value == nullptr) {
        report_refusal("readFltAttr: Name can't be NULL");
        return -1;
    }
    return read_scalar_attribute(location, name, H5T_NATIVE_FLOAT, 0, value);
}

int readFltAttrArray(hid_t location, const char* name, float* buffer, int32_t* count, int32_t max_count) {
    if (is_empty(name) || buffer == nullptr) {
        report_refusal("readFltAttrArray: Name can't be NULL");
        return -1;
    }
    if (max_count < 1) {
        report_refusal("readFltAttrArray: Max size must be GE 1");
        return -1;
    }
    hid_t attribute = H5Aopen(location, name, H5P_DEFAULT);
    if (attribute < 0) return static_cast<int>(attribute);
    int result = attribute_array_length(attribute, "readFltAttrArray", name, max_count, count);
    if (result == 1 && H5Aread(attribute, H5T_NATIVE_FLOAT, buffer) < 0) result = -1;
    H5Aclose(attribute);
    return result;
}

int read1DDsetSize(hid_t location, const char* name, int32_t* length) {
    if (is_empty(name) || length == nullptr) {
        report_refusal("read1DDsetSize: Name can't be NULL");
        return -1;
    }
    hsize_t dims[1] = {0};
    int result = dataset_dims(location, "read1DDsetSize", name, 1, dims);
    if (result != 1) return result;
    *length = clamp_dim(dims[0]);
    if (*length <= 0) {
        report_refusal_fmt("read1DDsetSize: Array %s size %d invalid", name, *length);
        return -1;
    }
    return 1;
}

int read2DDsetSize(hid_t location, const char* name, int32_t* xsize, int32_t* ysize) {
    if (is_empty(name) || xsize == nullptr || ysize == nullptr) {
        report_refusal("read2DDsetSize: Name can't be NULL");
        return -1;
    }
    hsize_t dims[2] = {0, 0};
    int result = dataset_dims(location, "read2DDsetSize", name, 2, dims);
    if (result != 1) return result;
    *ysize = clamp_dim(dims[0]);
    *xsize = clamp_dim(dims[1]);
    if (*xsize <= 0 || *ysize <= 0) {
        report_refusal_fmt("read2DDsetSize: Array %s size %dx%d invalid", name, *ysize, *xsize);
        return -1;
    }
    return 1;
}

int read2DUcharDset(hid_t location, const char* name, uint8_t* buffer, std::size_t capacity) {
    if (is_empty(name) || buffer == nullptr) {
        report_refusal("read2DUcharDset: Name can't be NULL");
        return -1;
    }
    return read_dataset(location, "read2DUcharDset", name, H5T_NATIVE_UCHAR, buffer, capacity);
}

int read2DUshortDset(hid_t location, const char* name, uint16_t* buffer, std::size_t capacity) {
    if (is_empty(name) || buffer == nullptr) {
        report_refusal("Error: Name can't be NULL");
        return -1;
    }
    return read_dataset(location, "read2DUshortDset", name, H5T_NATIVE_USHORT, buffer, capacity);
}

int readIntDset(hid_t location, const char* name, int32_t* buffer, std::size_t capacity) {
    if (is_empty(name) || buffer == nullptr) {
        report_refusal("Error: Name can't be NULL");
        return -1;
    }
    return read_dataset(location, "readIntDset", name, H5T_NATIVE_INT, buffer, capacity);
}

int readFltDset(hid_t location, const char* name, float* buffer, std::size_t capacity) {
    if (is_empty(name) || buffer == nullptr) {
        report_refusal("Error: Name can't be NULL");
        return -1;
    }
    return read_dataset(location, "readFltDset", name, H5T_NATIVE_FLOAT, buffer, capacity);
}
