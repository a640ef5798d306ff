// Bit streams over byte buffers.
#include "bufr/bitio.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/status.h"

namespace {

// The stream table: a handle is an index into it, and a slot whose used field is zero is free for
// take_handle to give out.
bitio_stream bios[BITIO_STREAMS];
// Set once take_handle has reset every slot, so the table is zeroed only on the first open.
bool bios_ready = false;

// Output buffers start at 1000 bytes and grow in whole thousands, at least
// doubling, so a large image section is not copied a few hundred times.
constexpr int32_t BUFFER_STEP = 1000;

// A broken precondition would write outside a buffer: checked in every
// build, not only where assert() is compiled in.
void require(bool condition, const char* text) {
    // Returns when the condition holds; otherwise prints the condition text and aborts, whatever
    // the build.
    if (condition) return;
    std::fprintf(stderr, "bitio: precondition failed: %s\n", text);
    std::abort();
}

// Used by every routine except bitio_i_close, which clears a slot whether it is open or not.
bool valid_handle(int handle) {
    return handle >= 0 && handle < BITIO_STREAMS && bios[handle].used != 0;
}

// The lowest free handle; when all are in use, that is reported (with the
// opening routine's name) and -1 returned.
int take_handle(const char* routine) {
    if (!bios_ready) {
        for (bitio_stream& s : bios) s = bitio_stream{};
        bios_ready = true;
    }
    // Scans from 0, so freed handles are reused first: with handles 0 and 2 open, the next open
    // gets 1.
    for (int h = 0; h < BITIO_STREAMS; ++h) {
        if (bios[h].used == 0) return h;
    }
    report_status(status_from_errno_text(EMFILE, 1, routine));
    return -1;
}

// Writes the low nbits bits of value at bit position into buffer.
void put_bits(uint8_t* buffer, int64_t position, uint32_t value, int nbits) {
    // Each pass fills as much of the current byte as is left, high bits first. Position 5, nbits
    // 6, value 101101: take 3, so bits 101 go into the low three bits of byte 0; then position 8,
    // take 3, so bits 101 go into the top three bits of byte 1.
    while (nbits > 0) {
        uint8_t& byte = buffer[position >> 3];
        const int room = 8 - static_cast<int>(position & 7);
        const int take = nbits < room ? nbits : room;
        const unsigned mask = (1u << take) - 1u;
        const unsigned chunk = static_cast<unsigned>(value >> (nbits - take)) & mask;
        const int shift = room - take;
        // Bits outside the mask are kept, so bitio_o_outp can overwrite a field in the middle of
        // bytes already written.
        byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (chunk << shift));
        position += take;
        nbits -= take;
    }
}

}  // namespace

int bitio_i_open(const void* data, int32_t size) {
    // Refused without a report; null data is accepted only with size 0, and then every read fails.
    if (size < 0 || (data == nullptr && size > 0)) return -1;
    const int h = take_handle("bitio_i_open()");
    if (h < 0) return -1;
    bios[h].used = 1;
    // Input and output streams share one entry type; the input side only reads through this
    // pointer.
    bios[h].buffer = static_cast<uint8_t*>(const_cast<void*>(data));
    bios[h].position = 0;
    bios[h].size = size;
    return h;
}

int bitio_i_read(int handle, uint32_t* value, int n) {
    // The result is returned in 32 bits, so at most 32 bits are read at once.
    if (!valid_handle(handle) || n < 0 || n > 32) return 0;
    bitio_stream& s = bios[handle];
    const int64_t position = s.position;
    // Size 2 bytes is 16 bits: at position 10, reading 8 would end at 18, so this returns 0 and
    // nothing moves.
    if (position + n > static_cast<int64_t>(s.size) * 8) return 0;
    uint64_t result = 0;
    int64_t p = position;
    int left = n;
    while (left > 0) {
        const uint8_t byte = s.buffer[p >> 3];
        const int room = 8 - static_cast<int>(p & 7);
        const int take = left < room ? left : room;
        // Takes the top take bits of what is left in the byte: byte 10110110 at p & 7 == 2 with
        // take 3 gives (182 >> 3) & 7 = 110.
        const unsigned chunk = (static_cast<unsigned>(byte) >> (room - take)) & ((1u << take) - 1u);
        result = (result << take) | chunk;
        p += take;
        left -= take;
    }
    // The position moves only after the whole read succeeded.
    s.position = static_cast<int32_t>(p);
    *value = static_cast<uint32_t>(result);
    return 1;
}

int64_t bitio_i_bits_left(int handle) {
    if (!valid_handle(handle)) return 0;
    // Computed in 64 bits so that a size near INT32_MAX times 8 cannot overflow.
    return static_cast<int64_t>(bios[handle].size) * 8 - bios[handle].position;
}

void bitio_i_close(int handle) {
    if (handle >= 0 && handle < BITIO_STREAMS) bios[handle] = bitio_stream{};
}

int bitio_o_open() {
    const int h = take_handle("bitio_o_open()");
    if (h < 0) return -1;
    // Zero-filled, so any bit not yet written, including the padding after the last field, reads
    // as zero.
    auto* buffer = static_cast<uint8_t*>(std::calloc(BUFFER_STEP, 1));
    if (buffer == nullptr) {
        // The slot is not marked used, so it stays free.
        report_status(status_from_errno_text(ENOMEM, 1, "bitio_o_open()"));
        return -1;
    }
    bios[h].used = 1;
    bios[h].buffer = buffer;
    bios[h].position = 0;
    bios[h].size = BUFFER_STEP;
    return h;
}

int32_t bitio_o_append(int handle, uint32_t value, int nbits) {
    require(valid_handle(handle), "bios[handle].used");
    require(nbits >= 0 && nbits <= 32, "sizeof (unsigned long) * 8 >= nbits");
    bitio_stream& s = bios[handle];
    // Computed in 64 bits so the check against INT32_MAX below cannot overflow itself.
    const int64_t end = static_cast<int64_t>(s.position) + nbits;
    // The position must stay countable in 32 bits.
    if (end > INT32_MAX) {
        report_status(status_from_errno_text(ERANGE, 1, "bitio_o_append(): past 2^31 bits"));
        return 0;
    }
    // One byte past the last bit is kept, which bitio_o_close relies on when it pads. With end 16,
    // needed is 3.
    const int64_t needed = end / 8 + 1;
    if (s.size < needed) {
        // Size 1000 and needed 1001 gives 2000. Size 1000 and needed 2500 gives 2500, which rounds
        // up to 3000.
        int64_t grown = static_cast<int64_t>(s.size) * 2;
        if (grown < needed) grown = needed;
        grown = (grown + BUFFER_STEP - 1) / BUFFER_STEP * BUFFER_STEP;
        // Rounding up can pass INT32_MAX; the exact need, at most INT32_MAX / 8 + 1, then applies.
        if (grown > INT32_MAX) grown = needed;
        auto* buffer = static_cast<uint8_t*>(std::realloc(s.buffer, static_cast<size_t>(grown)));
        // A failed realloc leaves the old buffer in place, so the stream keeps its bits and can
        // still be closed.
        if (buffer == nullptr) {
            report_status(status_from_errno_text(ENOMEM, 2, "bitio_o_append(): %d bytes", static_cast<int32_t>(grown)));
            return 0;
        }
        // Only the new bytes are zeroed; those already held keep their bits.
        std::memset(buffer + s.size, 0, static_cast<size_t>(grown - s.size));
        s.buffer = buffer;
        s.size = static_cast<int32_t>(grown);
    }
    put_bits(s.buffer, s.position, value, nbits);
    s.position = static_cast<int32_t>(end);
    return s.position;
}

void bitio_o_outp(int handle, uint32_t value, int nbits, int32_t position) {
    require(valid_handle(handle), "bios[handle].used");
    require(nbits >= 0 && nbits <= 32, "sizeof (unsigned long) * 8 >= nbits");
    require(position >= 0 && static_cast<int64_t>(position) + nbits <= static_cast<int64_t>(bios[handle].size) * 8,
            "bits inside the buffer");
    put_bits(bios[handle].buffer, position, value, nbits);
}

int32_t bitio_o_size(int handle) {
    if (!valid_handle(handle)) return 0;
    // Integer division truncates toward zero, so position 0 gives 1 and position 9 gives 2.
    return (bios[handle].position - 1) / 8 + 1;
}

uint8_t* bitio_o_close(int handle, int32_t* length) {
    if (!valid_handle(handle)) return nullptr;
    bitio_stream& s = bios[handle];
    // Position 13 has 5 bits in its last byte, so pad is 3 and the stream ends at 16.
    const int pad = (8 - (s.position & 7)) & 7;
    // The padding lies inside the buffer: appends keep a byte beyond the
    // last bit written.
    if (pad > 0) put_bits(s.buffer, s.position, 0, pad);
    s.position += pad;
    // Position 16 gives 2 bytes; an empty stream still reports 1.
    if (length != nullptr) *length = (s.position - 1) / 8 + 1;
    uint8_t* buffer = s.buffer;
    // The slot is cleared without freeing, because the buffer now belongs to the caller.
    s = bitio_stream{};
    return buffer;
}
