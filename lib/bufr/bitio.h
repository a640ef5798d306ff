// Bit streams: the bit fields of BUFR sections, most significant bit first.
//
// Streams are addressed by small handles into one process-wide table of ten.
// An input stream reads the caller's bytes (which must outlive it); an
// output stream writes into a buffer of its own, handed to the caller when
// the stream is closed.  Bit k of a stream is bit 7 - (k mod 8) of byte k / 8.
#pragma once

#include <cstdint>

inline constexpr int BITIO_STREAMS = 10;

// One entry of the stream table.
struct bitio_stream {
    int32_t used;      // non-zero while the handle is open
    uint8_t* buffer;   // input: the caller's data; output: owned by the stream
    int32_t position;  // number of the next bit to read or write
    int32_t size;      // bytes: input data length, or output buffer size
};

// Opens an input stream over size bytes of data.  Returns the lowest free
// handle, or -1 when all ten are in use (or size is negative).
//
// Every failure of the output side (and a full table on either side) is
// reported with report_status before the routine returns: EMFILE for a full
// table, ENOMEM for a buffer that cannot be had, ERANGE for a stream that
// would pass 2^31 bits, each with the routine's name as context.
int bitio_i_open(const void* data, int32_t size);
// Reads n bits (0 to 32) into *value, right-aligned.  Returns 0 and leaves
// *value and the position unchanged when fewer than n bits are left or the
// handle is not an open input stream.
int bitio_i_read(int handle, uint32_t* value, int n);
// Bits left to read; 0 for a handle that is not open.
int64_t bitio_i_bits_left(int handle);
void bitio_i_close(int handle);

// Opens an output stream with a zero-filled buffer of 1000 bytes.  Returns
// the lowest free handle, or -1 when all ten are in use or there is no
// memory.
int bitio_o_open();
// Appends the low nbits bits of value.  Returns the new bit position, or 0
// when the buffer cannot grow (the stream then keeps what it had, and can be
// closed).  The handle
// must be open and nbits at most 32: anything else ends the program.
int32_t bitio_o_append(int handle, uint32_t value, int nbits);
// Overwrites nbits bits at bit position with the low nbits bits of value;
// the position does not move.  Only bits already inside the buffer may be
// overwritten: the handle must be open, nbits at most 32 and the bits in
// the buffer, anything else ends the program.
void bitio_o_outp(int handle, uint32_t value, int nbits, int32_t position);
// Bytes touched so far: (position - 1) / 8 + 1, so an empty stream counts 1;
// 0 for a handle that is not open.
int32_t bitio_o_size(int handle);
// Pads with zero bits to a whole byte, stores the length in bytes, frees the
// handle and returns the buffer, which the caller then frees with free().
// Null for a handle that is not open.
uint8_t* bitio_o_close(int handle, int32_t* length);
