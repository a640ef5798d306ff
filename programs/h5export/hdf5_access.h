// HDF5 access layer of h5export: file creation and reopening, groups, and
// one routine per attribute or dataset kind.  The layer keeps no HDF5
// objects: every routine opens and closes all those it makes.  What it keeps
// is the system's reason of the file's first failure (h5_system_error).  The
// library's own printing of its error stack is off from the first file on.
//
// Datasets are stored chunked with one chunk equal to the whole dataset,
// deflate level 6, little-endian in the file.  The chunk is compressed by
// the layer itself (libdeflate, zlib format) and written as it is; the
// deflate filter stays in the dataset's pipeline for the readers.  Strings
// are H5T_C_S1, NUL-terminated, of the text's length + 1.  Two-dimensional
// dimensions are {rows, columns} = {ysize, xsize}.
//
// Writers return a status_code:
//  - 1 when the object was written;
//  - 1 as well after a refusal of an empty name or text (or an array of no
//    elements): the refusal is reported with 0x6B0019 and the text naming
//    the routine, nothing is written, and the caller goes on;
//  - ST_HDF5_FAILED with an attached context text (the failing HDF5 call
//    and the object's name) when a size is not above 0 or the HDF5 library
//    fails; nothing is reported, the caller reports it and gives up the
//    file.
//
// Readers return 1 (the rank, 1, for the array readers) on success and -1
// (or the failing negative HDF5 result) otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hdf5.h>

#include "base/status.h"

// The text of a status a writer returned, for the caller's report.  The
// text of 0x6B0019 names the failed step as its one word; a writer's failure
// carries that step (the call and the object) as its attached text, which is
// therefore given as the word.  Any other status reads as message_text
// shows it.  The text lives in message_text_static's buffer.
const char* h5_status_text(status_code code);

// Type codes of h5TypeCode.
inline constexpr int H5_TYPE_OTHER = 0;
inline constexpr int H5_TYPE_UCHAR = 1;
inline constexpr int H5_TYPE_USHORT = 2;
inline constexpr int H5_TYPE_INT = 3;
inline constexpr int H5_TYPE_FLOAT = 4;

// Deflate level of every dataset's chunk.
inline constexpr int CHUNK_DEFLATE_LEVEL = 6;

// ---- The chunk compressor ---------------------------------------------------

// Compresses bytes of data into out (capacity bytes) as one zlib stream of
// level CHUNK_DEFLATE_LEVEL, the stored form of a chunk under the deflate
// filter; packed_size gets its length.  A compressor that cannot be made or
// an output that does not fit is ST_HDF5_FAILED with the call and name
// attached.  The writers give it libdeflate's bound, which always fits.
status_code h5_deflate_chunk(const void* data, std::size_t bytes, void* out, std::size_t capacity,
                             std::size_t* packed_size, const char* name);

// ---- Files and groups -----------------------------------------------------

// Creates (replacing an existing file) an HDF5 file with the creation and
// access properties of an ODIM file: userblock 0, symbol-table k 1/1,
// chunk-index k 1, 4-byte addresses and lengths, metadata block size 0.
status_code h5_create_odim_file(const char* path, hid_t* file);
// Opens an existing file for reading and writing.
status_code h5_reopen_odim_file(const char* path, hid_t* file);
// Closes a file; a failure here means the file is not complete.
status_code h5_close_file(hid_t file);

// The errno of the system call (a write, a seek, a truncation) under the
// first failure of an HDF5 call since the file was created or opened: ENOSPC
// for a full disk, EFBIG past a file size limit.  0 when nothing failed, or
// when the failures were the library's own (a name taken, a file past its
// 4-byte addresses).
int h5_system_error();

// Groups: name absolute ("/what") or relative to the location.
status_code h5_create_group(hid_t location, const char* name, hid_t* group);
status_code h5_open_group(hid_t location, const char* name, hid_t* group);
status_code h5_close_group(hid_t group);

// Creates a group (h5_with_new_group) or opens one (h5_with_group), runs
// body(group) and closes it; the first failure, a failing close included,
// is returned.
template <typename Body>
status_code h5_with_new_group(hid_t location, const char* name, Body body) {
    hid_t group = -1;
    status_code result = h5_create_group(location, name, &group);
    if (result != STATUS_OK) return result;
    result = body(group);
    const status_code closed = h5_close_group(group);
    return result != STATUS_OK ? result : closed;
}
template <typename Body>
status_code h5_with_group(hid_t location, const char* name, Body body) {
    hid_t group = -1;
    status_code result = h5_open_group(location, name, &group);
    if (result != STATUS_OK) return result;
    result = body(group);
    const status_code closed = h5_close_group(group);
    return result != STATUS_OK ? result : closed;
}

// Keeps the first failure of a series of writes: ok(a) && ok(b) && ...
// stops at the first step that fails, and ok.result tells which failure.
struct h5_write_chain {
    status_code result = STATUS_OK;
    bool operator()(status_code step) {
        if (step != STATUS_OK && result == STATUS_OK) result = step;
        return result == STATUS_OK;
    }
};

// ---- Writers --------------------------------------------------------------

// Scalar string attribute of strlen(text) + 1 bytes.
status_code writeStrAttr(hid_t location, const char* name, const char* text);
// One-dimensional attribute of count strings of string_length bytes each,
// laid end to end in data (each NUL-terminated inside its bytes).
status_code writeStrAttrArray(hid_t location, const char* name, const char* data, int32_t string_length,
                              int32_t count);
// Scalar int32 attribute.
status_code writeIntArr(hid_t location, const char* name, int32_t value);
// Scalar float attribute.
status_code writeFltAttr(hid_t location, const char* name, float value);
// One-dimensional float attribute of count values.  Besides returning it, a
// failure of the attribute's creation or write is reported ("Error
// H5Acreate", "Error H5Awrite").
status_code writeFltAttrArray(hid_t location, const char* name, const float* data, int32_t count);

// Two-dimensional datasets of ysize rows of xsize values.  With flip set the
// dataset's row i is row ysize - 1 - i of the data.
status_code write2dUcharDset(hid_t location, const char* name, int32_t xsize, int32_t ysize, const uint8_t* data,
                             int flip);
status_code write2DUshortDset(hid_t location, const char* name, int32_t xsize, int32_t ysize,
                              const uint16_t* data, int flip);
// One-dimensional datasets of count values.
status_code write1DIntDset(hid_t location, const char* name, int32_t count, const int32_t* data);
status_code write1DFltDset(hid_t location, const char* name, int32_t count, const float* data);

// ---- Readers --------------------------------------------------------------

// Type code of an HDF5 type (H5_TYPE_*).
int h5TypeCode(hid_t type);
int readAttrType(hid_t location, const char* name, int* code);
int readDsetType(hid_t location, const char* name, int* code);

// A scalar string attribute into buffer of string_size bytes (always
// terminated; a longer string is cut).
int readStrAttr(hid_t location, const char* name, char* buffer, int32_t string_size);
// A 1-D string attribute of at most max_count strings into buffer (max_count
// * string_size bytes); count gets the number of strings.
int readStrAttrArray(hid_t location, const char* name, char* buffer, int32_t* count, int32_t max_count,
                     int32_t string_size);
int readIntAttr(hid_t location, const char* name, int32_t* value);
int readFltAttr(hid_t location, const char* name, float* value);
// A 1-D float attribute of at most max_count values; count gets the length.
int readFltAttrArray(hid_t location, const char* name, float* buffer, int32_t* count, int32_t max_count);

int read1DDsetSize(hid_t location, const char* name, int32_t* length);
// xsize = columns (second dimension), ysize = rows (first dimension).
int read2DDsetSize(hid_t location, const char* name, int32_t* xsize, int32_t* ysize);

// A whole dataset into buffer, which holds capacity values; a dataset of
// more values than that is refused without reading.
int read2DUcharDset(hid_t location, const char* name, uint8_t* buffer, std::size_t capacity);
int read2DUshortDset(hid_t location, const char* name, uint16_t* buffer, std::size_t capacity);
int readIntDset(hid_t location, const char* name, int32_t* buffer, std::size_t capacity);
int readFltDset(hid_t location, const char* name, float* buffer, std::size_t capacity);
