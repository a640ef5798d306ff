/*
 * Checks small text helpers: in-place tokenising of lines, fixed-width field padding and
 * unpadding, printable and graphic copies, C-style escaping and unescaping, a ring of 16-bit
 * values in a caller's byte block, and formatting in the C locale. Many cases fill the output with
 * '#' first. The expected strings then show exactly which bytes a helper writes, its terminator
 * included, and which it leaves alone.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A heap copy of exactly the text and its terminator, so that the address
// sanitizer sees any read beyond it.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// ---------------------------------------------------------------- tokens

TEST(TextNextToken, LinesToTokens) {
    const struct {
        std::string line;
        int32_t start;
        std::vector<std::string> tokens;
    } cases[] = {
        {"  KEY \"two words\" x", 0, {"KEY", "two words", "x"}},
        {"\"a b\"c", 0, {"\"a b\"c"}},      // does not end with a quote: kept whole
        {"\"", 0, {"\""}},                  // a lone quote is itself
        {"\"open quote", 0, {"\"open quote"}},
        {"\"\" next", 0, {"", "next"}},      // two quotes: the empty token
        {"a\"b c\"d e", 0, {"a\"b c\"d", "e"}},
        {"\"say \"hi\" now\"", 0, {"say \"hi\" now"}},
        {"\tK\v1\r2\f3\n", 0, {"K", "1", "2", "3"}},
        {"skip this", 5, {"this"}},
        {"", 0, {}},
        {" \t \n", 0, {}},
    };
    for (const auto& c : cases) {
        auto line = exact_copy(c.line);
        int32_t position = c.start;
        std::vector<std::string> got;
        // next_token writes terminators into the line, so each case works on its own heap copy.
        // The size check stops the loop if position never advances.
        while (char* token = next_token(line.get(), &position)) {
            got.push_back(token);
            ASSERT_LE(got.size(), 10u);
        }
        EXPECT_EQ(got, c.tokens) << c.line;
    }
}

// A token ended by whitespace gets a NUL written over that character, and position moves past it.
// The same position is passed back on each call to continue the scan.
TEST(TextNextToken, PositionsAndTerminators) {
    char line[] = "KEY\n";
    int32_t position = 0;
    EXPECT_STREQ(next_token(line, &position), "KEY");
    EXPECT_EQ(position, 4) << "past the newline it overwrote";
    EXPECT_EQ(line[3], '\0');
    EXPECT_EQ(next_token(line, &position), nullptr);
    EXPECT_EQ(position, 4);

    char last[] = "  a bc";
    position = 0;
    EXPECT_STREQ(next_token(last, &position), "a");
    EXPECT_EQ(position, 4);
    EXPECT_STREQ(next_token(last, &position), "bc");
    EXPECT_EQ(position, 6) << "a token ended by the terminator leaves position on it";

    // At the end of the line, next_token returns nullptr and leaves position where it was, even
    // when only blanks follow.
    char blanks[] = "   ";
    position = 1;
    EXPECT_EQ(next_token(blanks, &position), nullptr);
    EXPECT_EQ(position, 1);
}

// ---------------------------------------------------- fixed-width fields

TEST(TextFields, Unpad) {
    // This field is 97 characters long. unpad_field looks at only 80 of them, so the two blanks
    // after the 78 n's become trailing padding. unpadded_length and unpad_field_copy use the full
    // length, whose last character is not blank.
    const std::string long_field = std::string(78, 'n') + "  tail of the field";
    const int long_length = static_cast<int>(long_field.size());
    const struct {
        std::string field;
        int length;
        std::string expected;
        int unpadded;
    } cases[] = {
        {"        ", 8, "", 0},
        {"SITE    ", 8, "SITE", 4},
        {"A B C   ", 8, "A B C", 5},
        {"TASK", 4, "TASK", 4},
        {std::string("AB\0CD   ", 8), 8, "AB", 2},  // a NUL ends the field early
        {"ABCD", 2, "AB", 2},
        {"ABCD", -3, "", 0},
        {long_field, long_length, std::string(78, 'n'), long_length},  // cut to 80, then unpadded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unpad_field(c.field.data(), c.length), c.expected) << c.field;
        EXPECT_EQ(unpadded_length(c.field.data(), c.length), c.unpadded) << c.field;
    }
    char copy[120];
    EXPECT_STREQ(unpad_field_copy(copy, long_field.data(), long_length), long_field.c_str())
        << "the copy has no limit of 80";
}

TEST(TextFields, Pad) {
    char field[16];
    std::memset(field, '#', sizeof field);
    // pad_field copies at most width characters and pads with blanks up to width. It writes no
    // terminator and returns the larger of the text length and the width.
    EXPECT_EQ(pad_field(field, "ABCDEFGHIJKLMNOPQRST", 12), 20);
    EXPECT_EQ(std::string(field, 16), "ABCDEFGHIJKL####") << "no terminator written";

    std::memset(field, '#', sizeof field);
    EXPECT_EQ(pad_field(field, "KSUR", 12), 12);
    EXPECT_EQ(std::string(field, 16), "KSUR        ####");

    // The three blanks overwrite only the first three bytes. The R and the blank after them are
    // left from the KSUR call.
    EXPECT_EQ(pad_field(field, "", 3), 3);
    EXPECT_EQ(std::string(field, 5), "   R ");
}

// ---------------------------------------------------------- other texts

TEST(TextCopies, Printable) {
    char out[16];
    std::memset(out, '#', sizeof out);
    // Control bytes, DEL and 0xFF become dots, while 0xA0 is kept. A terminator follows because
    // the 7-byte text is shorter than 10.
    printable_copy(out, "a\tb\x7f\xa0\xff~", 10);
    EXPECT_EQ(std::string(out, 8), std::string("a.b.\xa0.~") + '\0');

    std::memset(out, '#', sizeof out);
    printable_copy(out, "abcdef", 4);
    EXPECT_EQ(std::string(out, 5), "abcd#") << "no terminator when the text is not shorter";

    std::memset(out, '#', sizeof out);
    // printable_field keeps the last byte of the width for the terminator. It pads a short text to
    // 7 with blanks and cuts a long one to 7.
    printable_field(out, "a\nb", 8);
    EXPECT_EQ(std::string(out, 9), std::string("a.b    ") + '\0' + '#');
    printable_field(out, "abcdefghij", 8);
    EXPECT_EQ(std::string(out, 8), std::string("abcdefg") + '\0');
}

TEST(TextCopies, GraphicAndRepeat) {
    char out[32];
    // Blanks, dots, slashes and tabs are dropped, while letters and the hyphen are kept. The
    // return value is the number of characters copied.
    EXPECT_EQ(graphic_copy(out, " a.b/c\td-e "), 6);
    EXPECT_STREQ(out, "abcd-e");

    // repeat_append adds whole or partial copies of the pattern until the text is limit characters
    // long. A text already at or past limit, or an empty pattern, is left as it is.
    const struct {
        const char* start;
        const char* pattern;
        int limit;
        const char* expected;
    } cases[] = {
        {"ab", "xyz", 7, "abxyzxy"},
        {"ab", "xyz", 5, "abxyz"},
        {"abcdef", "xyz", 4, "abcdef"},
        {"ab", "", 7, "ab"},
        {"", "-", 3, "---"},
    };
    for (const auto& c : cases) {
        std::strcpy(out, c.start);
        repeat_append(out, c.pattern, c.limit);
        EXPECT_STREQ(out, c.expected) << c.start << " + " << c.pattern;
    }
}

// ---------------------------------------------------------------- escapes

TEST(TextEscape, AllByteValuesRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    char escaped[2048];
    // Each byte escapes to at most four characters, so 255 bytes need at most 1021 bytes with the
    // terminator, which fits in 2048.
    int length = escape_string(escaped, all.c_str(), sizeof escaped);
    EXPECT_EQ(length, static_cast<int>(std::strlen(escaped)));
    for (const char* p = escaped; *p; ++p) EXPECT_TRUE(*p >= 32 && *p < 127) << "escaped text is printable";

    char back[512];
    int n = unescape_string(back, escaped, sizeof back);
    EXPECT_EQ(std::string(back, static_cast<std::size_t>(n)), all);

    // The NUL byte, which no terminated text can carry, comes back from its
    // octal escape.
    n = unescape_string(back, "\\000", sizeof back);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(back[0], '\0');
}

TEST(TextEscape, EscapesAndSizes) {
    const struct {
        std::string text;
        int size;
        std::string expected;
    } cases[] = {
        {"\t", 2, ""},
        {"\t", 3, "\\t"},
        {"a\"b\\c", 20, "a\\\"b\\\\c"},
        {"\b\t\n\v\f\r", 20, "\\b\\t\\n\\v\\f\\r"},
        {"\x01\x7f\xff", 20, "\\001\\177\\377"},
        {"ab\x01", 6, "ab"},     // the escape needs 4 + 1: it ends the output
        {"ab\x01", 7, "ab\\001"},
        {"abc", 3, "ab"},
        {"abc", 1, ""},
        {"", 8, ""},
    };
    for (const auto& c : cases) {
        char out[32];
        std::memset(out, '#', sizeof out);
        int n = escape_string(out, c.text.c_str(), c.size);
        EXPECT_EQ(std::string(out), c.expected) << c.text << " size " << c.size;
        EXPECT_EQ(n, static_cast<int>(c.expected.size()));
        EXPECT_EQ(out[c.size], '#') << "nothing beyond size";
    }
}

// At most three octal digits are read, and the value keeps its low 8 bits. \777 is 511 and is
// stored as 0xFF, while \0777 reads 077, which is '?', and leaves the final 7 as text. A backslash
// with no digit after it gives a NUL byte. size counts the terminator, so size 4 writes three
// bytes.
TEST(TextUnescape, SequencesAndTheEndOfText) {
    const struct {
        std::string text;
        int size;
        std::string expected;  // bytes written, the terminator excluded
    } cases[] = {
        {"\\n\\b\\\"\\\\\\f\\r\\t\\v", 20, "\n\b\"\\\f\r\t\v"},
        {"\\101B", 20, "AB"},
        {"\\1x", 20, std::string("\x01x")},       // only the digits are taken
        {"\\12", 20, "\n"},
        {"\\0777", 20, "?7"},                      // at most three digits
        {"\\777", 20, "\xff"},
        {"\\q", 20, std::string("\0q", 2)},         // no number: a NUL byte, then the rest
        {"\\9", 20, std::string("\0" "9", 2)},
        {"\\ 12", 20, std::string("\0 12", 4)},     // no blanks skipped before digits
        {"\\", 20, std::string("\0", 1)},           // backslash at the very end
        {"ab\\", 20, std::string("ab\0", 3)},
        {"ab\\1", 20, std::string("ab\x01")},
        {"ab\\12", 20, std::string("ab\n")},
        {"abcdef", 4, "abc"},
        {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        auto text = exact_copy(c.text);
        char out[32];
        std::memset(out, '#', sizeof out);
        int n = unescape_string(out, text.get(), c.size);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.expected) << c.text;
        EXPECT_EQ(out[n], '\0') << c.text;
    }
    // An empty text still gets its terminator, and size 0 writes nothing at all.
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(unescape_string(out, "", sizeof out), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(unescape_string(out, "abc", 0), 0);
    EXPECT_EQ(out[1], '#');
}

// ------------------------------------------------------------ bfifo ring

TEST(TextBfifo, PutAndGetAroundTheRing) {
    // The capacities seen here, 10 slots from 26 bytes and 2 from 10, fit 6 bytes of header plus
    // two per slot. One slot always stays empty, so 9 values fit. bfifo_get signals an empty ring
    // with -1, which stays distinct from the value 0xFFFF.
    auto block = std::make_unique<unsigned char[]>(26);
    EXPECT_EQ(bfifo_init(block.get(), 26), 10);
    EXPECT_EQ(bfifo_count(block.get()), 0);
    EXPECT_EQ(bfifo_room(block.get()), 9);
    EXPECT_EQ(bfifo_get(block.get()), -1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bfifo_put(block.get(), static_cast<uint16_t>(1000 + i)), 1);
    EXPECT_EQ(bfifo_put(block.get(), 1), -1) << "holds capacity - 1 values";
    EXPECT_EQ(bfifo_count(block.get()), 9);
    EXPECT_EQ(bfifo_room(block.get()), 0);

    // Take some, put more so that the write index wraps, and take all in order.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bfifo_get(block.get()), 1000 + i);
    for (int i = 9; i < 15; ++i) EXPECT_EQ(bfifo_put(block.get(), static_cast<uint16_t>(1000 + i)), 1);
    EXPECT_EQ(bfifo_count(block.get()), 9);
    for (int i = 6; i < 15; ++i) EXPECT_EQ(bfifo_get(block.get()), 1000 + i);
    EXPECT_EQ(bfifo_get(block.get()), -1);
    EXPECT_EQ(bfifo_put(block.get(), 0xFFFF), 1);
    EXPECT_EQ(bfifo_get(block.get()), 0xFFFF);
}

TEST(TextBfifo, ArraysSplitAtTheEnd) {
    auto block = std::make_unique<unsigned char[]>(26);
    bfifo_init(block.get(), 26);
    const unsigned char data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned char got[16] = {};

    CaptureStderr();
    EXPECT_EQ(bfifo_read_array(block.get(), got, 4), -1) << "empty";
    // Trace: 1 to 7 are written and five are read, leaving 6 and 7. Writing 3 to 9 then wraps past
    // the last slot and fills all nine, so the full read gives 6, 7, 3, 4, 5, 6, 7, 8, 9.
    EXPECT_EQ(bfifo_write_array(block.get(), data, 7), 7);
    EXPECT_EQ(bfifo_read_array(block.get(), got, 5), 5);
    EXPECT_EQ(bfifo_room(block.get()), 7);
    // Runs across the end of the slots in both directions.
    EXPECT_EQ(bfifo_write_array(block.get(), data + 2, 7), 7);
    EXPECT_EQ(bfifo_count(block.get()), 9);
    EXPECT_EQ(bfifo_write_array(block.get(), data, 1), -1) << "full";
    EXPECT_EQ(bfifo_read_array(block.get(), got, 16), 9);
    EXPECT_EQ(std::vector<unsigned char>(got, got + 9), (std::vector<unsigned char>{6, 7, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(bfifo_count(block.get()), 0);

    // All or nothing: 5 bytes into 4 free slots writes none.
    EXPECT_EQ(bfifo_write_array(block.get(), data, 5), 5);
    EXPECT_EQ(bfifo_room(block.get()), 4);
    EXPECT_EQ(bfifo_write_array(block.get(), data, 5), -1);
    EXPECT_EQ(bfifo_count(block.get()), 5);
    // Asking for zero bytes returns 0 rather than -1, even though the ring is not empty.
    EXPECT_EQ(bfifo_read_array(block.get(), got, 0), 0);
    EXPECT_EQ(bfifo_read_array(block.get(), got, 16), 5);
    EXPECT_EQ(std::vector<unsigned char>(got, got + 5), (std::vector<unsigned char>{1, 2, 3, 4, 5}));
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(TextBfifo, BlocksTooSmallForTwoSlots) {
    // Blocks under 6 bytes are only passed to init. Blocks of 6 to 9 bytes give capacity 0, and
    // every later call fails. The 0xAA guard bytes show that nothing outside the block is written.
    for (int bytes : {0, 3, 6, 7, 8, 9}) {
        // The block sits inside a guarded area; nothing outside it may change.
        unsigned char area[32];
        std::memset(area, 0xAA, sizeof area);
        unsigned char* block = area + 8;
        int capacity = bfifo_init(block, bytes);
        EXPECT_EQ(capacity, 0) << bytes;
        if (bytes >= 6) {
            EXPECT_EQ(bfifo_put(block, 5), -1) << bytes;
            EXPECT_EQ(bfifo_get(block), -1) << bytes;
            const unsigned char one = 1;
            unsigned char got = 0;
            EXPECT_EQ(bfifo_write_array(block, &one, 1), -1) << bytes;
            EXPECT_EQ(bfifo_read_array(block, &got, 1), -1) << bytes;
            EXPECT_EQ(bfifo_count(block), 0);
            EXPECT_EQ(bfifo_room(block), 0);
        }
        for (int i = 0; i < 32; ++i) {
            if (i < 8 || i >= 8 + bytes) {
                EXPECT_EQ(area[i], 0xAA) << "byte " << i << " of block " << bytes;
            }
        }
    }
    auto block = std::make_unique<unsigned char[]>(10);
    EXPECT_EQ(bfifo_init(block.get(), 10), 2) << "two slots are a ring of one value";
    EXPECT_EQ(bfifo_put(block.get(), 7), 1);
    EXPECT_EQ(bfifo_put(block.get(), 8), -1);
    EXPECT_EQ(bfifo_get(block.get()), 7);
}

}  // namespace

// c_snprintf formats with a decimal point even where the locale uses a comma, and returns the
// length, 11. If the German locale is missing, only that half runs. The C locale is restored
// afterwards so later tests format normally.
TEST(TextCLocale, NumbersPrintWithAPointWhateverTheLocale) {
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    char text[32];
    EXPECT_EQ(c_snprintf(text, sizeof text, "Az:%5.2f %d", 7.5, 12), 11);
    EXPECT_STREQ(text, "Az: 7.50 12");
    if (german) {
        char local[32];
        std::snprintf(local, sizeof local, "%.1f", 7.5);
        EXPECT_STREQ(local, "7,5");  // the locale is really in force
        std::setlocale(LC_ALL, "C");
    }
}
