// Tracked long-lived allocations, huge-page advice for large blocks, an
// unbuffered file open, a 15-bit random number, small integer routines and
// descending comparison routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/status.h"

// Number of blocks rdx_malloc can hold at once.
inline constexpr int RDX_ALLOC_SLOTS = 150;

// Allocates size bytes into the first free slot of the table.  1; the errno
// status with "rdx_malloc(%d)" when malloc fails (*block is then null);
// 0x6B002C when every slot is taken (*block untouched).
status_code rdx_malloc(int32_t size, void** block);
// Frees a block the table holds and clears its slot; 0x6B002B for any other
// address (nothing is freed).  A null address matches a free slot.
status_code rdx_free(void* block);

// Readies a block that is about to be filled (bytes long from start): a
// block of at least 4 MiB is backed by huge pages where the system offers
// them, and the pages of [start + fill_from, start + bytes) are faulted in
// with one call.  In a fresh process each first touch of a small page costs
// a fault of its own, which on some hosts costs more than filling the page.
// The huge-page advice covers every page of the block, so that a mapping of
// its own stays one piece (a later realloc can move it whole); only pages
// wholly inside the block are faulted in.  Advice only: where the system
// offers neither, nothing changes, and the block's contents never do.
void prepare_block_for_fill(void* start, std::size_t bytes, std::size_t fill_from);

// Opens path for writing ("w", truncating) when write is non-zero, else for
// reading, without a stream buffer.  1, or the errno status with the path.
status_code fopen_unbuffered(const char* path, FILE** file, int write);

// Owners of blocks from malloc and calloc, for the buffers whose failed
// allocation a routine reports as a status of its own (operator new would
// end the program instead: memory_guard.h).
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using c_buffer = std::unique_ptr<T[], free_deleter>;

int rand15();        // rand() masked to 15 bits
int null_routine();  // 0

uint32_t floor_power_of_two(uint32_t n);  // largest power of two <= n, 0 for 0
int floor_log2(uint32_t n);               // index of the highest set bit, -1 for 0
int bit_count(uint32_t n);
// The 64-bit product of a and b: the high 32 bits returned, the low ones in
// *low when low is not null.
uint32_t mul32x32(uint32_t a, uint32_t b, uint32_t* low);
uint32_t gcd(uint32_t a, uint32_t b);  // 0 when either is 0
uint32_t lcm(uint32_t a, uint32_t b);  // 0 when either is 0; wraps only when the result does
// floor(value + 0.5) into *out when it fits an int32; false (and *out
// unchanged) otherwise, NaN included.
bool round_to_int32(double value, int32_t* out);
// The smallest multiplier 1..limit that makes the fractional part of |x|
// times it whole within 0.005 / limit; else the closest one, negated (0 when
// limit < 1).
int small_denominator(double x, int limit);

// Comparison routines for qsort and bsearch that sort from the greatest
// value down: -1 when the left value is greater, 1 when smaller, 0 when
// equal (unordered floating-point values compare equal).
int compare_desc_i8(const void* left, const void* right);
int compare_desc_i16(const void* left, const void* right);
int compare_desc_i32(const void* left, const void* right);
int compare_desc_u8(const void* left, const void* right);
int compare_desc_u16(const void* left, const void* right);
int compare_desc_u32(const void* left, const void* right);
int compare_desc_float(const void* left, const void* right);
int compare_desc_double(const void* left, const void* right);
