/*
 * Fixed-width field and token helpers, escaping in both directions, a ring of 16-bit slots kept in
 * a caller's block, and printf in the "C" locale. The field helpers work on space-padded, possibly
 * unterminated fields and need the caller to size the destinations. The bfifo_ routines keep all
 * ring state in the block's head, so any number of rings can share the code; bfifo_init must run
 * on a block before the others use it.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// Excludes '\0', because strchr also finds the terminator of TEXT_BLANKS.
bool is_blank(char c) { return c != '\0' && std::strchr(TEXT_BLANKS, c) != nullptr; }

// Shared by every unpad_field call; the extra byte holds the terminator.
char unpad_buffer[UNPAD_FIELD_MAX + 1];

}  // namespace

// Cuts the line in place. The token ends at a blank that is not inside quotes (an even count of
// quotes seen so far), and *position moves past the terminator written there. Example: for a "b c"
// d, the first call returns a with position 2, and the next returns b c with position 8. At the
// line's end, position rests on the terminator and the next call returns null. The quote counter
// may wrap at 256, which keeps its parity.
char* next_token(char* line, int32_t* position) {
    char* p = line + *position;
    while (is_blank(*p)) ++p;
    if (*p == '\0') return nullptr;

    char* token = p;
    uint8_t quotes = 0;
    while (*p != '\0' && !(is_blank(*p) && quotes % 2 == 0)) {
        if (*p == '"') ++quotes;
        ++p;
    }
    char* end = p;
    // One enclosing pair of quotes is stripped; a token that is a single quote is left as it is.
    if (end - token >= 2 && token[0] == '"' && end[-1] == '"') {
        end[-1] = '\0';
        ++token;
    }
    *position = static_cast<int32_t>(end - line);
    if (*end != '\0') {
        *end = '\0';
        ++*position;
    }
    return token;
}

// Copies up to length bytes or up to a terminator, then trims trailing spaces. destination needs
// length + 1 bytes.
char* unpad_field_copy(char* destination, const char* field, int length) {
    int n = 0;
    while (n < length && field[n] != '\0') {
        destination[n] = field[n];
        ++n;
    }
    destination[n] = '\0';
    while (n > 0 && destination[n - 1] == ' ') destination[--n] = '\0';
    return destination;
}

const char* unpad_field(const char* field, int length) {
    // Clamped so the copy fits unpad_buffer; the next call overwrites the result.
    return unpad_field_copy(unpad_buffer, field, std::clamp(length, 0, UNPAD_FIELD_MAX));
}

// Writes no terminator. The result exceeds length when the text was cut: length 5 with "abcdefg"
// copies "abcde" and returns 7.
int pad_field(char* field, const char* text, int length) {
    int text_length = static_cast<int>(std::strlen(text));
    int copied = std::min(std::max(length, 0), text_length);
    std::memcpy(field, text, static_cast<std::size_t>(copied));
    for (int i = copied; i < length; ++i) field[i] = ' ';
    return std::max(length, text_length);
}

int unpadded_length(const char* field, int length) {
    int n = 0;
    while (n < length && field[n] != '\0') ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    return n;
}

// Bytes 32-126 and 160-254 are kept and any other byte becomes '.'. A terminator is written only
// when the text ends before length.
char* printable_copy(char* destination, const char* text, int length) {
    int i = 0;
    for (; i < length && text[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool shown = (c >= 32 && c <= 126) || (c >= 160 && c <= 254);
        destination[i] = shown ? static_cast<char>(c) : '.';
    }
    if (i < length) destination[i] = '\0';
    return destination;
}

// Always yields size - 1 characters and a terminator. Example: size 6 with "ab\n" gives "ab."
// followed by two spaces.
char* printable_field(char* destination, const char* text, int size) {
    if (size <= 0) return destination;
    int n = 0;
    while (n < size - 1 && text[n] != '\0') ++n;
    printable_copy(destination, text, n);
    for (int i = n; i <= size - 2; ++i) destination[i] = ' ';
    destination[size - 1] = '\0';
    return destination;
}

// Keeps the characters isgraph accepts, except '.' and '/': "a b/c.d" gives "abcd". destination
// needs the text's length plus 1.
int graphic_copy(char* destination, const char* text) {
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (std::isgraph(static_cast<unsigned char>(*p)) && *p != '.' && *p != '/') destination[n++] = *p;
    }
    destination[n] = '\0';
    return n;
}

// Appends copies of pattern until the text is limit characters long, cutting the last copy: "ab" +
// "-=" with limit 5 gives "ab-=-". A text already at or past limit is left as it is. destination
// needs limit + 1 bytes.
void repeat_append(char* destination, const char* pattern, int limit) {
    std::size_t pattern_length = std::strlen(pattern);
    if (pattern_length == 0 || limit <= 0) return;
    std::size_t length = std::strlen(destination);
    std::size_t target = static_cast<std::size_t>(limit);
    while (length < target) {
        std::size_t n = std::min(pattern_length, target - length);
        std::memcpy(destination + length, pattern, n);
        length += n;
    }
    destination[length] = '\0';
}

// Backslash and quote get a backslash, characters isprint accepts in the current locale are kept,
// the named controls get their letter, and any other byte becomes a three-digit octal escape.
// Returns the length written.
int escape_string(char* destination, const char* text, int size) {
    if (size <= 0) return 0;
    int length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        char escape[5];
        int n = 0;
        if (c == '\\' || c == '"') {
            escape[0] = '\\';
            escape[1] = static_cast<char>(c);
            n = 2;
        } else if (std::isprint(c)) {
            escape[0] = static_cast<char>(c);
            n = 1;
        } else {
            const char* named = nullptr;
            switch (c) {
            case '\b': named = "\\b"; break;
            case '\t': named = "\\t"; break;
            case '\n': named = "\\n"; break;
            case '\v': named = "\\v"; break;
            case '\f': named = "\\f"; break;
            case '\r': named = "\\r"; break;
            default: break;
            }
            if (named != nullptr) {
                std::memcpy(escape, named, 2);
                n = 2;
            } else {
                // Exactly three digits for any byte: 1 gives \001 and 255 gives \377; escape holds
                // these four characters and the terminator.
                std::snprintf(escape, sizeof escape, "\\%3.3o", static_cast<unsigned>(c));
                n = 4;
            }
        }
        // An escape that would not fit together with the terminator stops the output, so no escape
        // is ever split.
        if (length + n + 1 > size) break;
        std::memcpy(destination + length, escape, static_cast<std::size_t>(n));
        length += n;
    }
    destination[length] = '\0';
    return length;
}

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

// The reverse of escape_string, stopping once size - 1 bytes are written. An octal escape may
// yield a zero byte ("\000"), so the returned length, not strlen, gives the output's size.
int unescape_string(char* destination, const char* text, int size) {
    if (size <= 0) return 0;
    int length = 0;
    const char* p = text;
    while (*p != '\0' && length < size - 1) {
        if (*p != '\\') {
            destination[length++] = *p++;
            continue;
        }
        char value = 0;
        switch (p[1]) {
        case 'n': value = '\n'; break;
        case 'b': value = '\b'; break;
        case '"': value = '"'; break;
        case '\\': value = '\\'; break;
        case 'f': value = '\f'; break;
        case 'r': value = '\r'; break;
        case 't': value = '\t'; break;
        case 'v': value = '\v'; break;
        default: break;
        }
        if (value != 0) {
            destination[length++] = value;
            p += 2;
            continue;
        }
        // Up to three octal digits; the backslash alone when there are none.
        // Nothing past the terminator or past the digits is taken.
        ++p;
        unsigned number = 0;
        for (int digits = 0; digits < 3 && is_octal(*p); ++digits) number = number * 8 + static_cast<unsigned>(*p++ - '0');
        // Only the low byte is kept: \777 (511) gives 255.
        destination[length++] = static_cast<char>(number & 0xFF);
    }
    destination[length] = '\0';
    return length;
}

// The ring's head is read and written through memcpy: the caller's block
// need not be aligned.
namespace {

// The slots, 2 bytes each, follow the head directly.
constexpr int BFIFO_HEAD = static_cast<int>(sizeof(bfifo_header));

bfifo_header read_head(const void* block) {
    bfifo_header h;
    std::memcpy(&h, block, sizeof h);
    return h;
}

void write_head(void* block, const bfifo_header& h) { std::memcpy(block, &h, sizeof h); }

uint16_t read_slot(const void* block, int index) {
    uint16_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(block) + BFIFO_HEAD + 2 * index, sizeof v);
    return v;
}

void write_slot(void* block, int index, uint16_t v) {
    std::memcpy(static_cast<unsigned char*>(block) + BFIFO_HEAD + 2 * index, &v, sizeof v);
}

// A head whose indexes lie outside its slots (a block never initialised)
// counts as a ring of no slots, so nothing is read or written through it.
bool usable(const bfifo_header& h) {
    return h.capacity != 0 && h.write_index < h.capacity && h.read_index < h.capacity;
}

// One slot is always left empty, so equal indexes mean empty. Example: capacity 4, read 3, write 1
// gives 1 - 3 + 4 = 2.
int count_of(const bfifo_header& h) {
    if (!usable(h)) return 0;
    int n = static_cast<int>(h.write_index) - static_cast<int>(h.read_index);
    return n < 0 ? n + h.capacity : n;
}

// With the one slot that stays free, a ring of capacity 4 holds at most 3 values.
int room_of(const bfifo_header& h) { return usable(h) ? h.capacity - count_of(h) - 1 : 0; }

}  // namespace

int bfifo_init(void* block, int bytes) {
    if (bytes < BFIFO_HEAD) return 0;
    // Capped so that the capacity fits its 16-bit field. Fewer than 2 slots would hold nothing, so
    // such a block becomes a ring of no slots.
    int capacity = std::min((bytes - BFIFO_HEAD) / 2, 0xFFFF);
    if (capacity < 2) capacity = 0;
    write_head(block, bfifo_header{static_cast<uint16_t>(capacity), 0, 0});
    return capacity;
}

int bfifo_count(const void* block) { return count_of(read_head(block)); }

int bfifo_room(const void* block) { return room_of(read_head(block)); }

// Returns -1 when the ring is empty, otherwise the value (0-65535).
int bfifo_get(void* block) {
    bfifo_header h = read_head(block);
    if (count_of(h) == 0) return -1;
    int value = read_slot(block, h.read_index);
    h.read_index = static_cast<uint16_t>(h.read_index + 1 == h.capacity ? 0 : h.read_index + 1);
    write_head(block, h);
    return value;
}

int bfifo_put(void* block, uint16_t value) {
    bfifo_header h = read_head(block);
    if (room_of(h) <= 0) return -1;
    write_slot(block, h.write_index, value);
    h.write_index = static_cast<uint16_t>(h.write_index + 1 == h.capacity ? 0 : h.write_index + 1);
    write_head(block, h);
    return 1;
}

// Each slot's low byte is stored. A read across the end of the slots is split into two recursive
// reads; the first leaves read_index at 0. Returns -1 when the ring is empty or n is negative,
// otherwise at most the count.
int bfifo_read_array(void* block, unsigned char* buffer, int n) {
    bfifo_header h = read_head(block);
    int count = count_of(h);
    if (count == 0 || n < 0) return -1;
    int m = std::min(n, count);
    int to_end = h.capacity - h.read_index;
    if (m > to_end) {
        if (bfifo_read_array(block, buffer, to_end) != to_end) std::fputs("bfifo_read_array internal error 1\n", stderr);
        if (bfifo_read_array(block, buffer + to_end, m - to_end) != m - to_end)
            std::fputs("bfifo_read_array internal error 2\n", stderr);
        return m;
    }
    for (int i = 0; i < m; ++i) buffer[i] = static_cast<unsigned char>(read_slot(block, h.read_index + i));
    int next = h.read_index + m;
    h.read_index = static_cast<uint16_t>(next == h.capacity ? 0 : next);
    write_head(block, h);
    return m;
}

// All or nothing: -1 unless every byte fits. A write across the end of the slots is split the same
// way as in bfifo_read_array.
int bfifo_write_array(void* block, const unsigned char* bytes, int n) {
    bfifo_header h = read_head(block);
    if (n < 0 || room_of(h) < n) return -1;
    int to_end = h.capacity - h.write_index;
    if (n > to_end) {
        if (bfifo_write_array(block, bytes, to_end) != to_end) std::fputs("bfifo_write_array internal error 1\n", stderr);
        if (bfifo_write_array(block, bytes + to_end, n - to_end) != n - to_end)
            std::fputs("bfifo_write_array internal error 2\n", stderr);
        return n;
    }
    for (int i = 0; i < n; ++i) write_slot(block, h.write_index + i, bytes[i]);
    int next = h.write_index + n;
    h.write_index = static_cast<uint16_t>(next == h.capacity ? 0 : next);
    write_head(block, h);
    return n;
}

namespace {

locale_t c_locale() {
    // Made once and kept for the life of the program; it is (locale_t)0 when newlocale failed.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

int c_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) {
    const locale_t c = c_locale();
    // uselocale switches only the calling thread, so numbers use '.' whatever the global locale.
    // Without a C locale, the current one is used.
    const locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
    const int result = std::vsnprintf(buffer, size, format, args);
    // The thread's own locale is restored only when the switch succeeded.
    if (previous != static_cast<locale_t>(0)) uselocale(previous);
    return result;
}

// Variadic form of c_vsnprintf, with the same result.
int c_snprintf(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = c_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}
