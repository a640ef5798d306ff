// A whole product read from a path or standard input, with the checks that
// every exporter makes before it looks inside: the 640-byte header, the size
// word of its structure header, and the data the size word promises.  A
// failure says which check failed and the counts involved; the exporters
// share the wording of the failed checks (product_check_failure_text) and
// put their own prefix in front.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/frontend.h"
#include "base/status.h"

enum product_read_fault {
    PRODUCT_READ_OK = 0,
    PRODUCT_READ_OPEN,          // the path cannot be opened (error)
    PRODUCT_READ_SHORT_HEADER,  // fewer than 640 bytes (got, wanted = 640)
    PRODUCT_READ_SIZE_WORD,     // the size word is below 640 (size_word)
    PRODUCT_READ_SHORT_DATA,    // fewer data bytes than the size word says (got, wanted)
    PRODUCT_READ_MEMORY,        // no memory for the product (size_word)
    PRODUCT_READ_ERROR,         // a read error (error; got and wanted of the read that failed)
};

struct product_input {
    const uint8_t* bytes;  // the product (size bytes), kept until exit
    std::size_t size;      // the size word: bytes past it are not part of the product
    int fault;             // product_read_fault
    std::size_t got;       // bytes read by the check that failed
    std::size_t wanted;    // bytes that check wanted
    int32_t size_word;     // the header's size word, once read
    int error;             // errno of an open or read failure
    std::size_t mapped;    // bytes of the file mapping; 0 when read into memory
};

// Reads the whole product from path, or from standard input when path is
// null or empty.  A regular file is mapped (private, read-only) rather than
// copied; anything else is read.  1 on success; otherwise out->fault says
// which check failed, and the result is the errno status of the failure
// (EIO for a short read or a bad size word).
status_code read_whole_product(const char* path, product_input* out);

// Room for the text of a failed check with a short prefix.
inline constexpr std::size_t PRODUCT_CHECK_TEXT_SIZE = 128;

// The line that tells which check failed, after the caller's prefix:
// "Bad read, got<got>, wanted<wanted>" for a short header, "Product size
// <size_word> is below the 640-byte header" for a bad size word, "Bad read2,
// got<got>, wanted<wanted>" for short data, each ending in a newline.  false
// (and an empty text) for the other faults, which are no failed check.
bool product_check_failure_text(const product_input& in, const char* prefix, char* text, std::size_t size);

// The product from standard input as the exporters that read it there take
// it: a failed check is logged through writer and target with the prefix in
// front, a read error as "Errno <errno> in fread", no memory as the ENOMEM
// status (report_status); then the program ends with status 1.  The product
// stays in memory until exit.
const uint8_t* read_stdin_product_or_exit(const char* prefix, log_writer writer, const log_target* target);

// Up to bytes of standard input into into, fewer only at its end; a read
// error counts as nothing read, so the caller's short-read line tells of it.
std::size_t read_stdin_bytes(void* into, std::size_t bytes);

// The rest of a raw product from standard input, for the exporters that
// check its header before anything is allocated: head holds the first have
// bytes already read (at least the product header, at most its two header
// records) and size is the header's size word.  A size word below the two
// header records, no memory for the product, or fewer bytes than the size
// word promises is logged through writer and target and ends the program
// with status 1.  The whole product (size bytes) stays in memory until exit.
uint8_t* read_stdin_raw_product_rest_or_exit(const void* head, std::size_t have, int32_t size, log_writer writer,
                                             const log_target* target);

// Gives back what read_whole_product took (programs keep it until exit).
void release_whole_product(product_input* in);

// The same checks on a product already in memory (no copy is made).
status_code product_from_memory(const uint8_t* bytes, std::size_t size, product_input* out);

// The check of an image product's first layer: x × y values of value_bytes
// each must follow the header.  *needed receives the bytes the layer needs
// with the header (64-bit).  0 when it fits; 1 when x or y is not positive;
// 2 when the product is shorter.
int check_first_layer(std::size_t product_size, int32_t xsize, int32_t ysize, int value_bytes, long long* needed);
