/*
 * Keeps a fixed table of RDX_ALLOC_SLOTS blocks: rdx_malloc fills it and rdx_free empties it, so
 * rdx_free only ever frees an address the table holds. It also gives kernel advice for large
 * buffers before they are filled. The rest are standalone helpers: an unbuffered fopen, bit and
 * integer arithmetic, rounding, a small-denominator search, and descending comparators for qsort
 * built from one template. The table is global state, shared by the two allocation routines only.
 */
#include "base/memory.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "base/status_codes.h"

namespace {

// One entry of the allocation table; a slot can be taken again as soon as its block is freed.
struct alloc_slot {
    void* block;   // null: the slot is free
    int32_t size;  // the size asked for
};

// A namespace-scope object is zero-initialised, so every slot starts free.
alloc_slot g_slots[RDX_ALLOC_SLOTS];

template <typename T>
int compare_desc(const void* left, const void* right) {
    // The values are copied out with memcpy rather than read through cast pointers, so the element
    // addresses need not be aligned for T.
    T a, b;
    memcpy(&a, left, sizeof a);
    memcpy(&b, right, sizeof b);
    if (a > b) return -1;
    if (a < b) return 1;
    return 0;  // equal, or unordered
}

}  // namespace

status_code rdx_malloc(int32_t size, void** block) {
    // Finds a free slot before calling malloc, so a full table returns ST_ALLOC_TABLE_FULL without
    // allocating, and a failed malloc leaves the slot free.
    for (auto& slot : g_slots) {
        if (slot.block != nullptr) continue;
        // Cleared so that a malloc failure which sets no errno can be told apart; it is then
        // reported as ENOMEM, and a negative size as EINVAL without calling malloc.
        errno = 0;
        void* p = size >= 0 ? malloc(static_cast<size_t>(size)) : nullptr;
        if (p == nullptr) {
            *block = nullptr;
            const int error = size < 0 ? EINVAL : (errno != 0 ? errno : ENOMEM);
            return status_from_errno_text(error, 2, "rdx_malloc(%d)", size);
        }
        slot.block = p;
        slot.size = size;
        *block = p;
        return STATUS_OK;
    }
    return ST_ALLOC_TABLE_FULL;
}

status_code rdx_free(void* block) {
    for (auto& slot : g_slots) {
        // Matches by address alone; a null block matches the first free slot, and free(nullptr)
        // does nothing.
        if (slot.block != block) continue;
        free(block);
        slot.block = nullptr;
        slot.size = 0;
        return STATUS_OK;
    }
    return ST_FREE_UNKNOWN;
}

void prepare_block_for_fill(void* start, std::size_t bytes, std::size_t fill_from) {
    constexpr std::size_t HUGE_PAGE_BLOCK_MIN = std::size_t{4} << 20;  // at least one whole huge page inside
    constexpr std::size_t FILL_MIN = std::size_t{64} << 10;            // below this, one call saves little
    if (start == nullptr || fill_from >= bytes) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(start);
    if (bytes >= HUGE_PAGE_BLOCK_MIN) {
        // Rounds the start down and the end up to page boundaries, which madvise needs; masking
        // with ~(page - 1) works because the page size is a power of two.
        const uintptr_t from = first & ~(page - 1);
        const uintptr_t to = (first + bytes + page - 1) & ~(page - 1);
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#ifdef MADV_POPULATE_WRITE
    // Rounds inward instead. Example: page 4096, start 0x10100, bytes 0x20000, fill_from 0 gives
    // 0x11000 to 0x30000, which is 124 KiB. That reaches FILL_MIN, so those pages are populated;
    // the partial first and last pages are left alone.
    const uintptr_t fill_start = (first + fill_from + page - 1) & ~(page - 1);
    const uintptr_t fill_end = (first + bytes) & ~(page - 1);
    if (fill_end > fill_start && fill_end - fill_start >= FILL_MIN)
        ::madvise(reinterpret_cast<void*>(fill_start), fill_end - fill_start, MADV_POPULATE_WRITE);
#endif
}

status_code fopen_unbuffered(const char* path, FILE** file, int write) {
    *file = fopen(path, write != 0 ? "w" : "r");
    if (*file == nullptr) return status_from_errno_text(errno, 1, path);
    // setvbuf must precede any other operation on the stream; on failure the stream is closed, so
    // the caller never holds a half-set-up file.
    if (setvbuf(*file, nullptr, _IONBF, 0) != 0) {
        const int error = errno != 0 ? errno : EINVAL;
        fclose(*file);
        *file = nullptr;
        return status_from_errno_text(error, 1, path);
    }
    return STATUS_OK;
}

// The mask keeps 0..32767 whatever RAND_MAX is.
int rand15() { return rand() & 0x7FFF; }

int null_routine() { return 0; }

uint32_t floor_power_of_two(uint32_t n) {
    // Example: n = 40 (binary 101000) gives bit 5, so the result is 32.
    const int bit = floor_log2(n);
    return bit < 0 ? 0 : uint32_t{1} << bit;
}

int floor_log2(uint32_t n) {
    int bit = -1;
    while (n != 0) {
        n >>= 1;
        ++bit;
    }
    return bit;
}

int bit_count(uint32_t n) {
    int count = 0;
    // n &= n - 1 clears the lowest set bit, so the loop runs once per set bit: 12 (binary 1100)
    // takes two rounds.
    for (; n != 0; n &= n - 1) ++count;
    return count;
}

uint32_t mul32x32(uint32_t a, uint32_t b, uint32_t* low) {
    // One factor is widened before the multiply, so the product is exact: two 32-bit values never
    // need more than 64 bits.
    const uint64_t product = static_cast<uint64_t>(a) * b;
    if (low != nullptr) *low = static_cast<uint32_t>(product);
    return static_cast<uint32_t>(product >> 32);
}

uint32_t gcd(uint32_t a, uint32_t b) {
    if (a == 0 || b == 0) return 0;
    // Euclid's steps for gcd(12, 18): (12,18) to (18,12) to (12,6) to (6,0), giving 6.
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

uint32_t lcm(uint32_t a, uint32_t b) {
    const uint32_t g = gcd(a, b);
    // Example: lcm(6, 4) has g = 2, so 6 / 2 * 4 = 12.
    return g == 0 ? 0 : a / g * b;  // dividing first keeps a*b from wrapping
}

int small_denominator(double x, int limit) {
    const double a = fabs(x);
    const double f = a - floor(a);
    const double tolerance = 0.005 / limit;
    double best_distance = 1.0;
    int best = 0;
    for (int i = 1; i <= limit; ++i) {
        // Adding 0.5 and measuring the fractional part against 0.5 gives the distance of f*i from
        // the nearest integer. For x = 2.25 and limit 10, f = 0.25. i = 1 gives 0.25, i = 2 gives
        // 0.5, and i = 3 gives 0.25, which is not closer. i = 4 gives 0, so 4 is returned.
        const double shifted = f * i + 0.5;
        const double d = fabs(shifted - floor(shifted) - 0.5);
        if (d < tolerance) return i;
        if (d < best_distance) {
            best_distance = d;
            // Kept negated so the caller can tell the closest inexact multiplier from an exact
            // hit.
            best = -i;
        }
    }
    return best;
}

int compare_desc_i8(const void* l, const void* r) { return compare_desc<int8_t>(l, r); }
int compare_desc_i16(const void* l, const void* r) { return compare_desc<int16_t>(l, r); }
int compare_desc_i32(const void* l, const void* r) { return compare_desc<int32_t>(l, r); }
int compare_desc_u8(const void* l, const void* r) { return compare_desc<uint8_t>(l, r); }
int compare_desc_u16(const void* l, const void* r) { return compare_desc<uint16_t>(l, r); }
int compare_desc_u32(const void* l, const void* r) { return compare_desc<uint32_t>(l, r); }
int compare_desc_float(const void* l, const void* r) { return compare_desc<float>(l, r); }
int compare_desc_double(const void* l, const void* r) { return compare_desc<double>(l, r); }

bool round_to_int32(double value, int32_t* out) {
    // Half-way values round up: 2.5 gives 3, and -2.5 gives -2.
    const double rounded = std::floor(value + 0.5);
    // The range test is negated so that NaN, for which both comparisons are false, is refused too.
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) return false;
    *out = static_cast<int32_t>(rounded);
    return true;
}
