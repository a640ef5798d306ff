// Small text routines shared by the whole system: the configuration-line
// tokenizer, conversions between terminated strings and the blank-padded
// fixed-width text fields of the NIMB records, printable copies, C-style
// escaping, and bfifo, a ring of 16-bit slots kept in caller memory.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The characters that separate tokens: blank, tab, vertical tab, carriage
// return, newline and form feed.
inline constexpr const char TEXT_BLANKS[] = " \t\v\r\n\f";

// Returns the next token of line, starting the search at offset *position,
// or null when only blanks remain (position unchanged).  Tokens end at a
// blank; double quotes group blanks into one token, and a token that begins
// and ends with a double quote loses exactly those two quotes.  The
// character that ended the token is overwritten with a terminator and
// *position is advanced past it.
char* next_token(char* line, int32_t* position);

// Size of unpad_field's static buffer; longer fields are cut to 80.
inline constexpr int UNPAD_FIELD_MAX = 80;

// The field (length characters, or up to a NUL byte) as a terminated text
// without trailing blanks, in a static buffer that the next call overwrites.
const char* unpad_field(const char* field, int length);
// The same into destination, which must hold length + 1 bytes.
char* unpad_field_copy(char* destination, const char* field, int length);
// Copies at most length characters of text into field and fills the rest
// with blanks, without a terminator.  Returns the larger of length and the
// text's length.
int pad_field(char* field, const char* text, int length);
// The field's length without trailing blanks.
int unpadded_length(const char* field, int length);

// Copies at most length characters, replacing those outside 32-126 and
// 160-254 by '.'; terminates only when the text is shorter than length.
char* printable_copy(char* destination, const char* text, int length);
// printable_copy into size bytes, blank-filled to size - 2 and terminated at
// size - 1.
char* printable_field(char* destination, const char* text, int size);
// Copies the graphic characters except '.' and '/', terminates, and returns
// the number copied.
int graphic_copy(char* destination, const char* text);
// Appends copies of pattern to destination until it is limit characters
// long, the last copy cut.
void repeat_append(char* destination, const char* pattern, int limit);

// Writes text with C escapes (\\ \" \b \t \n \v \f \r and \ooo for other
// unprintable bytes) into size bytes, stopping before the first escape that
// does not fit; always terminated when size > 0.  Returns the number of
// characters written.
int escape_string(char* destination, const char* text, int size);
// Undoes escape_string into size bytes; returns the number of bytes written
// before the terminator (a \000 escape writes a NUL byte).
int unescape_string(char* destination, const char* text, int size);

// The head of a bfifo block; the 16-bit slots follow it.
struct bfifo_header {
    uint16_t capacity;     // number of slots
    uint16_t write_index;  // the slot the next put fills
    uint16_t read_index;   // the slot the next get takes
};
static_assert(sizeof(bfifo_header) == 6);
static_assert(offsetof(bfifo_header, capacity) == 0);
static_assert(offsetof(bfifo_header, write_index) == 2);
static_assert(offsetof(bfifo_header, read_index) == 4);

// Makes a ring of (bytes - 6) / 2 slots in block and returns that capacity.
// A block too small for two slots gets capacity 0: every later put and get
// fails.  A block smaller than its 6-byte head is left untouched.
int bfifo_init(void* block, int bytes);
// Values held.
int bfifo_count(const void* block);
// Free slots; the ring holds at most capacity - 1 values.
int bfifo_room(const void* block);
// Takes one value; -1 when empty.
int bfifo_get(void* block);
// Stores one value; 1, or -1 when full.
int bfifo_put(void* block, uint16_t value);
// Takes up to n values, one byte each; the number taken, or -1 when empty.
int bfifo_read_array(void* block, unsigned char* buffer, int n);
// Stores n bytes, all or nothing; n, or -1 when fewer than n slots are free.
int bfifo_write_array(void* block, const unsigned char* bytes, int n);

// printf into a buffer of size bytes as the "C" locale prints (a "." before
// the decimals, no grouping), whatever locale the user chose; the result of
// vsnprintf.  Every text a program logs or writes goes through here.
int c_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args);
int c_snprintf(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
