// Sections 3 and 4: coding of elements, operators and replications, the
// registers, round trips over the shipped table, and malformed input.
#include "bufr/bitio.h"
#include "bufr/bufr.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/status.h"
#include "support/forked_child.h"

namespace {

using list_t = std::vector<bufr_descriptor>;
using values_t = std::vector<double>;

const char* const SMALL_TABLE =
    ".descriptors\n"
    "0 12 001 TEMP          1 -320 10 K\n"
    "0 01 001 BLOCK         0    0  8 NUMERIC\n"
    "0 01 002 STATION       0    0 10 NUMERIC\n"
    "0 04 001 YEAR          0    0 12 YEAR\n"
    "0 04 002 MONTH         0    0  4 MONTH\n"
    "0 04 003 DAY           0    0  6 DAY\n"
    "0 04 004 HOUR          0    0  5 HOUR\n"
    "0 04 005 MINUTE        0    0  6 MINUTE\n"
    "0 31 001 FACTOR        0    0  8 NUMERIC\n"
    "0 31 002 EXT_FACTOR    0    0 16 NUMERIC\n"
    "0 31 021 ASSOC_SIG     0    0  6 CODE TABLE\n"
    ".sequences\n"
    "3 01 001 0 01 001\n"
    "0 01 002\n"
    "3 01 011 0 04 001\n"
    "0 04 002\n"
    "0 04 003\n"
    "3 01 012 0 04 004\n"
    "0 04 005\n"
    "3 60 001 3 60 002\n"
    "3 60 002 3 60 001\n";

// Creates an empty unique file with mkstemp, closes its descriptor and rewrites the file by name
// through an ofstream, returning the path. The caller owns the file and must unlink it, as the
// Codec fixture's TearDown does.
std::string scratch_table(const std::string& text) {
    char pattern[] = "/tmp/bufrtabXXXXXX";
    const int fd = mkstemp(pattern);
    ::close(fd);
    std::ofstream(pattern) << text;
    return pattern;
}

// Owned copies of the two sections, so tests can cut or change bytes freely after the library's
// buffers are freed.
struct sections {
    std::vector<uint8_t> s3;
    std::vector<uint8_t> s4;
};

// Encodes (values first, then the pieces if any); false when the encoder
// refuses.  *errors gets standard error.
bool encode(const list_t& list, const values_t& values, sections* out, std::string* errors = nullptr,
            bufr_value_pieces* pieces = nullptr) {
    // The library hands back malloc'd buffers and their lengths. They are copied into *out and
    // freed here; on refusal nothing is copied and *out keeps what it held.
    uint8_t* s3 = nullptr;
    uint8_t* s4 = nullptr;
    int32_t l3 = 0, l4 = 0;
    const auto n = static_cast<int32_t>(list.size());
    const auto m = static_cast<int32_t>(values.size());
    // Standard error is captured around the call so that tests can match the encoder's error text
    // instead of letting it reach the console.
    testing::internal::CaptureStderr();
    const int ok = pieces == nullptr
                       ? bufr_encode_data_sections(list.data(), n, values.data(), m, &s4, &s3, &l4, &l3)
                       : bufr_encode_data_sections_in_pieces(list.data(), n, values.data(), m, pieces, &s4, &s3, &l4,
                                                             &l3);
    const std::string text = testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = text;
    if (ok == 0) return false;
    out->s3.assign(s3, s3 + l3);
    out->s4.assign(s4, s4 + l4);
    std::free(s3);
    std::free(s4);
    return true;
}

// Mirrors encode: section 4 is passed before section 3. The returned descriptor list and value
// array are copied out and freed, and the captured standard error goes to *errors whether or not
// decoding succeeds.
bool decode(const sections& in, list_t* list, values_t* values, std::string* errors = nullptr) {
    bufr_descriptor* d = nullptr;
    varfl* v = nullptr;
    int32_t nd = 0, nv = 0;
    testing::internal::CaptureStderr();
    const int ok = bufr_decode_data_sections(in.s4.data(), in.s3.data(), static_cast<int32_t>(in.s4.size()),
                                             static_cast<int32_t>(in.s3.size()), &d, &nd, &v, &nv);
    const std::string text = testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = text;
    if (ok == 0) return false;
    list->assign(d, d + nd);
    values->assign(v, v + nv);
    std::free(d);
    std::free(v);
    return true;
}

// The bits of section 4 after its 4-byte header, as a string of 0 and 1.
std::string data_bits(const sections& s, std::size_t count) {
    std::string bits;
    for (std::size_t i = 0; i < count; ++i) {
        // Skipping 32 bits passes the 4-byte header; bits are read most significant first, so i =
        // 0 is bit 7 of byte 4.
        const std::size_t bit = 32 + i;
        bits += ((s.s4[bit / 8] >> (7 - bit % 8)) & 1) ? '1' : '0';
    }
    return bits;
}

// Writes value as exactly width binary digits, most significant first; for example, binary(443,
// 10) gives 0110111011.
std::string binary(uint32_t value, int width) {
    std::string bits;
    for (int i = width - 1; i >= 0; --i) bits += ((value >> i) & 1) ? '1' : '0';
    return bits;
}

// Each test gets a fresh copy of SMALL_TABLE written to a scratch file and loaded. The tables are
// freed and the file removed afterwards, so no test sees another's table state.
class Codec : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = scratch_table(SMALL_TABLE);
        ASSERT_EQ(read_descriptor_table(path_.c_str()), 1);
    }
    void TearDown() override {
        free_bufr_tables();
        ::unlink(path_.c_str());
    }
    std::string path_;
};

TEST_F(Codec, CodesElementsOperatorsAndReplications) {
    // Worked examples use TEMP's scale 1 and reference -320: 12.34 times 10 is 123.4, kept as 123,
    // and 123 + 320 = 443 in 10 bits, which decodes back to (443 - 320) / 10 = 12.3. For 2 01 132,
    // 132 - 128 = 4 extra bits, giving BLOCK 12 bits. For 2 02 129, one more decimal gives 1.23
    // times 100 = 123, again coded 443. For 2 04 008, an 8-bit associated value precedes each
    // element except 0 31 021, until 2 04 000.
    const bufr_descriptor TEMP{0, 12, 1}, BLOCK{0, 1, 1}, FACTOR{0, 31, 1}, SIG{0, 31, 21};
    const struct {
        const char* what;
        list_t list;
        values_t values;
        std::string bits;
        values_t decoded;
    } cases[] = {
        {"scale 1, reference -320", {TEMP}, {12.34}, binary(443, 10), {12.3}},
        {"2 01 132 widens by 4 bits, 2 01 000 restores",
         {{2, 1, 132}, BLOCK, {2, 1, 0}, BLOCK},
         {200, 201},
         binary(200, 12) + binary(201, 8),
         {200, 201}},
        {"2 02 129 adds one decimal", {{2, 2, 129}, TEMP, {2, 2, 0}, TEMP}, {1.23, 12.3}, binary(443, 10) + binary(443, 10), {1.23, 12.3}},
        {"2 04 008 before two elements, none before 0 31 021",
         {{2, 4, 8}, BLOCK, SIG, BLOCK, {2, 4, 0}, BLOCK},
         {5, 6, 3, 7, 8, 9},
         binary(5, 8) + binary(6, 8) + binary(3, 6) + binary(7, 8) + binary(8, 8) + binary(9, 8),
         {5, 6, 3, 7, 8, 9}},
        {"delayed factor 3", {{1, 2, 0}, FACTOR, BLOCK, TEMP}, {3, 1, 0, 2, 0, 3, 0},
         binary(3, 8) + binary(1, 8) + binary(320, 10) + binary(2, 8) + binary(320, 10) + binary(3, 8) +
             binary(320, 10),
         {3, 1, 0, 2, 0, 3, 0}},
        {"delayed factor 0 skips", {{1, 2, 0}, FACTOR, BLOCK, TEMP, BLOCK}, {0, 9}, binary(0, 8) + binary(9, 8), {0, 9}},
        {"fixed replication", {{1, 1, 2}, BLOCK, BLOCK}, {1, 2, 3}, binary(1, 8) + binary(2, 8) + binary(3, 8), {1, 2, 3}},
        {"sequences", {{3, 1, 1}, {3, 1, 12}}, {6, 1023, 23, 59},
         binary(6, 8) + binary(1023, 10) + binary(23, 5) + binary(59, 6), {6, 1023, 23, 59}},
        {"all ones decodes like any code", {BLOCK}, {255}, binary(255, 8), {255}},
    };
    // For the delayed cases, the factor 0 31 001 is coded in 8 bits and TEMP 0 becomes 320. A
    // factor of 0 skips the whole group, so the next value, 9, goes to the trailing BLOCK. Fixed 1
    // 01 002 repeats one BLOCK twice before the last BLOCK. The sequences expand to BLOCK,
    // STATION, HOUR and MINUTE.
    for (const auto& c : cases) {
        sections s;
        std::string errors;
        ASSERT_TRUE(encode(c.list, c.values, &s, &errors)) << c.what << ": " << errors;
        // Only the first bits.size() data bits are compared, so the padding after them is ignored.
        EXPECT_EQ(data_bits(s, c.bits.size()), c.bits) << c.what;
        list_t list;
        values_t values;
        ASSERT_TRUE(decode(s, &list, &values, &errors)) << c.what << ": " << errors;
        ASSERT_EQ(values.size(), c.decoded.size()) << c.what;
        // The expected decoded values are already reduced to the element's precision, so a tight
        // tolerance is enough; 12.34 is expected back as 12.3.
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.decoded[i], 1e-9) << c.what << " " << i;
    }
}

TEST_F(Codec, SectionLayout) {
    sections s;
    ASSERT_TRUE(encode({{0, 1, 1}, {0, 1, 2}, {0, 12, 1}}, {1, 2, 3}, &s));
    // 7 + 6 bytes, padded to 14; the length counts the header.
    ASSERT_EQ(s.s3.size(), 14u);
    // The section length is a 3-byte big-endian count that includes the header.
    EXPECT_EQ(s.s3[0] * 65536 + s.s3[1] * 256 + s.s3[2], 14);
    EXPECT_EQ(s.s3[3], 0);
    // A two-byte big-endian field reads 1 for a single encoding of these values.
    EXPECT_EQ(s.s3[4] * 256 + s.s3[5], 1);
    EXPECT_EQ(s.s3[6], 128);
    EXPECT_EQ(s.s3[7], 0x01);  // 0 01 001: F 00, X 000001, Y 00000001
    EXPECT_EQ(s.s3[8], 0x01);
    // The final byte is padding and must be zero.
    EXPECT_EQ(s.s3[13], 0);
    // 4 + (8 + 10 + 10) bits = 7.5 bytes, touched 8, even.
    ASSERT_EQ(s.s4.size(), 8u);
    // Section 4 also starts with its own 3-byte big-endian length: 8 bytes, because 4 header bytes
    // plus 28 bits round up to 8 bytes.
    EXPECT_EQ(s.s4[0] * 65536 + s.s4[1] * 256 + s.s4[2], 8);
    list_t list;
    values_t values;
    ASSERT_TRUE(decode(s, &list, &values));
    EXPECT_EQ(list.size(), 3u);
    // TEMP 3 codes exactly (3 times 10 + 320 = 350), so exact equality holds here.
    EXPECT_EQ(values, (values_t{1, 2, 3.0}));
}

TEST_F(Codec, RefusesWhatCannotBeCoded) {
    const struct {
        const char* what;
        list_t list;
        values_t values;
        std::string error;
    } cases[] = {
        {"-40 into the 10-bit element", {{0, 12, 1}}, {-40}, "ERROR: Tried to code -79 to 10 bits (Datadesc.= 0 12   1) !\n"},
        {"too wide", {{0, 1, 1}}, {256}, "ERROR: Tried to code 256 to 8 bits (Datadesc.= 0  1   1) !\n"},
        {"not a number", {{0, 1, 1}}, {std::nan("")}, "ERROR: Tried to code"},
        {"infinite", {{0, 1, 1}}, {INFINITY}, "ERROR: Tried to code"},
        {"beyond 64 bits", {{0, 1, 1}}, {1e30}, "ERROR: Tried to code"},
        {"unknown descriptor", {{0, 1, 1}, {0, 2, 1}}, {1, 1}, "Unknown data descriptor found: F=0, X=2, Y=1 !\n"},
        {"operator 2 03", {{2, 3, 1}}, {}, "Unknown data descriptor found: F=2, X=3, Y=1 !\n"},
        {"too few values", {{0, 1, 1}, {0, 1, 1}}, {1}, "Too few values"},
        {"2 01 255", {{2, 1, 255}, {0, 1, 1}}, {1}, "Data width of 135 bits"},
        {"2 01 001", {{2, 1, 1}, {0, 1, 1}}, {1}, "Data width of -119 bits"},
        {"associated field of 33 bits", {{2, 4, 33}, {0, 1, 1}}, {1, 1}, "Associated field of 33 bits"},
        {"self-containing sequence", {{3, 60, 1}}, {}, "nested deeper"},
        {"replication past the list", {{1, 3, 2}, {0, 1, 1}}, {1, 1}, "Replication past the end"},
        {"factor past the list", {{1, 1, 0}}, {}, "Replication past the end"},
        {"delayed count beyond the values", {{1, 1, 0}, {0, 31, 1}, {0, 1, 1}}, {200, 1}, "exceeds the data left"},
    };
    // Only a substring of the error text is checked, so the shorter expectations accept any detail
    // that follows.
    for (const auto& c : cases) {
        sections s;
        std::string errors;
        EXPECT_FALSE(encode(c.list, c.values, &s, &errors)) << c.what;
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.what << ": " << errors;
    }
}

// The values after the first piece, handed over one piece at a time.
struct piece_supply {
    // Pieces are handed over in order. next counts how many went out, and calls counts every
    // request, including refused ones.
    std::vector<values_t> pieces;
    std::size_t next = 0;
    int calls = 0;
    bool refuse = false;  // the supplier stops the walk at its first call

    // Callback for bufr_value_pieces. It returns 0 to end supply when refusing or out of pieces,
    // otherwise 1 with *values pointing into the stored vector. The supply therefore must outlive
    // the encode call.
    static int hand_over(void* state, const varfl** values, int32_t* count) {
        auto* self = static_cast<piece_supply*>(state);
        ++self->calls;
        if (self->refuse || self->next == self->pieces.size()) return 0;
        const values_t& piece = self->pieces[self->next++];
        *values = piece.data();
        *count = static_cast<int32_t>(piece.size());
        return 1;
    }
};

// Encodes with the first piece and the supply; later counts the values to
// come, or is given.
bool encode_in_pieces(const list_t& list, const values_t& first, piece_supply* supply, sections* out,
                      std::string* errors, int64_t later = -1) {
    // A negative later means the announced count is the exact total of all pieces; the failure
    // cases pass other counts to test a supplier that disagrees with its announcement.
    if (later < 0) {
        later = 0;
        for (const values_t& p : supply->pieces) later += static_cast<int64_t>(p.size());
    }
    // Aggregate order is the supplier callback, its state and the number of values announced after
    // the first piece.
    bufr_value_pieces pieces{piece_supply::hand_over, supply, later};
    return encode(list, first, out, errors, &pieces);
}

TEST_F(Codec, EncodesValuesHandedOverInPieces) {
    // Walked values: BLOCK 4, the factor 3, then three groups (BLOCK, TEMP) of (1, 0), (2, 12.3)
    // and (3, -5), then STATION 1023: nine values in all.
    const list_t list = {{0, 1, 1}, {1, 2, 0}, {0, 31, 1}, {0, 1, 1}, {0, 12, 1}, {0, 1, 2}};
    const values_t values = {4, 3, 1, 0, 2, 12.3, 3, -5, 1023};
    sections whole;
    ASSERT_TRUE(encode(list, values, &whole));
    // Every cut into a first piece and pieces of 1 to 3 values, the first
    // one empty or not: the same sections as from one array.
    for (std::size_t first = 0; first <= values.size(); ++first) {
        for (std::size_t size = 1; size <= 3; ++size) {
            piece_supply supply;
            for (std::size_t at = first; at < values.size(); at += size) {
                const std::size_t end = std::min(at + size, values.size());
                supply.pieces.emplace_back(values.data() + at, values.data() + end);
            }
            sections s;
            std::string errors;
            ASSERT_TRUE(encode_in_pieces(list, values_t(values.data(), values.data() + first), &supply, &s, &errors))
                << first << " " << size << ": " << errors;
            EXPECT_EQ(s.s3, whole.s3);
            EXPECT_EQ(s.s4, whole.s4) << first << " " << size;
            // Every piece must have been asked for, so none is left unused after an encoding that
            // succeeds.
            EXPECT_EQ(supply.next, supply.pieces.size());
        }
    }

    // Factor 0 31 001 then one BLOCK per repetition. A factor of 3 with values {3, 1} plus one
    // later value exceeds the data left. A factor of 2 needs a second BLOCK value from the
    // supplier, which refuses, has none, or hands over a piece whose size differs from the one
    // announced.
    const list_t delayed = {{1, 1, 0}, {0, 31, 1}, {0, 1, 1}};
    const struct {
        const char* what;
        values_t first;
        std::vector<values_t> pieces;
        int64_t later;  // -1: the values of the pieces
        bool refuse;
        std::string error;  // empty: the walk stops without a text of its own
    } failures[] = {
        {"count beyond first piece and later values", {3, 1}, {{2}}, -1, false, "exceeds the data left"},
        {"values run out", {}, {}, 0, false, "Too few values"},
        {"supplier stops the walk", {2, 1}, {{2}}, -1, true, ""},
        {"supplier has less than announced", {2, 1}, {}, 1, false, ""},
        {"piece longer than announced", {2, 1}, {{2, 3}}, 1, false, "does not fit the 1 announced"},
        {"empty piece", {2, 1}, {{}}, 1, false, "does not fit the 1 announced"},
    };
    for (const auto& c : failures) {
        piece_supply supply;
        supply.pieces = c.pieces;
        supply.refuse = c.refuse;
        sections s;
        std::string errors;
        EXPECT_FALSE(encode_in_pieces(delayed, c.first, &supply, &s, &errors, c.later)) << c.what;
        // An empty expected error means standard error must stay completely empty, not merely lack
        // some text.
        if (c.error.empty()) {
            EXPECT_EQ(errors, "") << c.what;
        } else {
            EXPECT_NE(errors.find(c.error), std::string::npos) << c.what << ": " << errors;
        }
    }
}

// A diversion collects the values of the top-level descriptor it chooses.
struct diverted_values {
    // Positions count top-level descriptors in the given list. A replication with its factor and
    // group counts as one position, as the test's own comment numbers them.
    int32_t choose = -1;   // the top-level position whose values are taken
    int stop_at = 0;       // 1: divert stops, 2: take stops, 3: done stops
    int32_t kept_before = -1;
    values_t taken;
    int done_calls = 0;
    // Returning 0 leaves a position's values in the kept array, -1 stops the decode, and 1 diverts
    // the position while recording how many values were kept before it.
    static int divert(void* state, const bufr_descriptor*, int32_t at, int32_t kept) {
        auto* self = static_cast<diverted_values*>(state);
        if (at != self->choose) return 0;
        if (self->stop_at == 1) return -1;
        self->kept_before = kept;
        return 1;
    }
    // Receives each diverted value in order; returning 0 stops the decode after storing the value.
    static int take(void* state, varfl value) {
        auto* self = static_cast<diverted_values*>(state);
        self->taken.push_back(value);
        return self->stop_at == 2 ? 0 : 1;
    }
    // Called once the chosen position's values are all taken; returning 0 stops the decode.
    static int done(void* state) {
        auto* self = static_cast<diverted_values*>(state);
        ++self->done_calls;
        return self->stop_at == 3 ? 0 : 1;
    }
};

// The last field of the diversion starts at 0 and is read back after the call as the stop flag.
// Kept values are copied only on success, but both buffers are freed either way.
int decode_diverted(const sections& in, diverted_values* d, values_t* kept, int* stopped, std::string* errors) {
    bufr_descriptor* list = nullptr;
    varfl* v = nullptr;
    int32_t nd = 0, nv = 0;
    bufr_value_diversion diversion{diverted_values::divert, diverted_values::take, diverted_values::done, d, 0};
    testing::internal::CaptureStderr();
    const int ok = bufr_decode_data_sections_diverted(in.s4.data(), in.s3.data(), static_cast<int32_t>(in.s4.size()),
                                                      static_cast<int32_t>(in.s3.size()), &list, &nd, &v, &nv,
                                                      &diversion);
    *errors = testing::internal::GetCapturedStderr();
    *stopped = diversion.stopped;
    if (ok != 0) kept->assign(v, v + nv);
    std::free(list);
    std::free(v);
    return ok;
}

TEST_F(Codec, DecodesChosenValuesElsewhere) {
    // Top level: 0 (BLOCK), 1 (delayed replication with its factor and
    // group, 1 to 4), 5 (a sequence), 6 (BLOCK).
    const list_t list = {{0, 1, 1}, {1, 2, 0}, {0, 31, 1}, {0, 1, 1}, {0, 12, 1}, {3, 1, 1}, {0, 1, 1}};
    // Value positions: 0 BLOCK 4; 1 the factor 2; 2 to 5 the groups (1, 0) and (2, 12.3); 6 and 7
    // the sequence's 6 and 1023; 8 BLOCK 9. That gives chosen spans such as {1, 1, 5}, with five
    // values from the factor through the last group.
    const values_t values = {4, 2, 1, 0, 2, 12.3, 6, 1023, 9};
    sections s;
    ASSERT_TRUE(encode(list, values, &s));
    const struct {
        int32_t at;
        std::size_t first, count;  // where its values lie in the whole list
    } chosen[] = {{0, 0, 1}, {1, 1, 5}, {5, 6, 2}, {6, 8, 1}};
    for (const auto& c : chosen) {
        diverted_values d;
        d.choose = c.at;
        values_t kept;
        int stopped = -1;
        std::string errors;
        ASSERT_EQ(decode_diverted(s, &d, &kept, &stopped, &errors), 1) << c.at << ": " << errors;
        // Inserting the taken values back at their first index must rebuild the original array.
        // This shows the kept array lacks exactly those values, in order.
        values_t whole = kept;
        whole.insert(whole.begin() + static_cast<std::ptrdiff_t>(c.first), d.taken.begin(), d.taken.end());
        ASSERT_EQ(whole.size(), values.size()) << c.at;
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(whole[i], values[i], 1e-9) << c.at << " " << i;
        EXPECT_EQ(d.taken.size(), c.count) << c.at;
        EXPECT_EQ(d.kept_before, static_cast<int32_t>(c.first)) << c.at;
        EXPECT_EQ(d.done_calls, 1) << c.at;
        EXPECT_EQ(stopped, 0) << c.at;
    }
    // Stopped by the diversion: 0 and nothing reported; a section that ends
    // inside the chosen values is the usual failure, not a stop.
    for (int stop_at : {1, 2, 3}) {
        diverted_values d;
        d.choose = 1;
        d.stop_at = stop_at;
        values_t kept;
        int stopped = -1;
        std::string errors;
        EXPECT_EQ(decode_diverted(s, &d, &kept, &stopped, &errors), 0) << stop_at;
        EXPECT_EQ(stopped, 1) << stop_at;
        EXPECT_EQ(errors, "") << stop_at;
    }
    sections cut = s;
    cut.s4.resize(7);  // the header and 24 bits: BLOCK, the factor and one more
    diverted_values d;
    d.choose = 1;
    values_t kept;
    int stopped = -1;
    std::string errors;
    EXPECT_EQ(decode_diverted(cut, &d, &kept, &stopped, &errors), 0);
    // A section that is too short fails through the ordinary read error, so the stop flag stays 0.
    EXPECT_EQ(stopped, 0);
    EXPECT_NE(errors.find("Error reading data from data-section !"), std::string::npos) << errors;
}

// A walk that stops before values kept elsewhere counts them for a
// replication's check, but never reads them.
TEST_F(Codec, WalkBeforeValuesKeptElsewhere) {
    // Factor 3 needs three BLOCK values. With one later value, only the one after the factor plus
    // that one are available, so the count exceeds the data left. With two later values the count
    // fits, and the walk gives the out-of-order error rather than succeeding.
    const list_t list = {{1, 1, 0}, {0, 31, 1}, {0, 1, 1}};
    const values_t values = {3, 1};
    const struct {
        int64_t later;
        std::string error;
    } cases[] = {{1, "exceeds the data left"}, {2, "Values taken out of order !"}};
    for (const auto& c : cases) {
        int32_t index = 0;
        testing::internal::CaptureStderr();
        // A captureless lambda converts to the plain function pointer the walk expects; it accepts
        // every value.
        const int ok = bufr_walk_descriptors_before(list.data(), 0, 2, values.data(), 2, c.later, &index,
                                                    [](varfl, int) { return 1; });
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, 0) << c.later;
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.later << ": " << errors;
    }
}

TEST_F(Codec, OperatorsOnlyGroupIsWalkedOnce) {
    // 65535 repetitions of operators alone: walked once, no time lost.
    sections s;
    // Factor 65535, coded in the 16 bits of 0 31 002, repeats a group of two operators and no
    // element. The trailing BLOCK then uses its own 8 bits, because 2 01 000 ends the group.
    ASSERT_TRUE(encode({{1, 2, 0}, {0, 31, 2}, {2, 1, 130}, {2, 1, 0}, {0, 1, 1}}, {65535, 7}, &s));
    list_t list;
    values_t values;
    ASSERT_TRUE(decode(s, &list, &values));
    EXPECT_EQ(values, (values_t{65535, 7}));
}

TEST_F(Codec, RegistersStartFreshForEveryMessage) {
    sections first;
    // An associated field left in force at the end of the first message.
    ASSERT_TRUE(encode({{2, 4, 4}, {2, 1, 130}, {0, 1, 1}}, {1, 2}, &first));
    sections second;
    ASSERT_TRUE(encode({{0, 1, 1}}, {9}, &second));
    // 4 header bytes plus one 8-bit value is 5 bytes, rounded up to an even 6.
    EXPECT_EQ(second.s4.size(), 6u);
    EXPECT_EQ(data_bits(second, 8), binary(9, 8));
    list_t list;
    values_t values;
    ASSERT_TRUE(decode(first, &list, &values));
    ASSERT_TRUE(decode(second, &list, &values));
    EXPECT_EQ(values, (values_t{9}));
    // A second walk over decoded values starts from reset registers.
    ASSERT_TRUE(decode(first, &list, &values));
    bufr_reset_registers();
    // Static so that the captureless lambda can count calls without capturing anything.
    static int calls;
    calls = 0;
    int32_t index = 0;
    // The callback returns a nonzero running count, so the walk never stops early. Two values
    // reach it and the index ends at 2.
    ASSERT_EQ(bufr_walk_descriptors(list.data(), 0, 2, values.data(), static_cast<int32_t>(values.size()), &index,
                                    [](varfl, int) { return ++calls; }),
              1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(index, 2);
}

TEST_F(Codec, CapturesDateAndTime) {
    const struct {
        double year;
        int captured;
    } cases[] = {{2003, 3}, {2000, 100}, {1999, 99}, {2100, 100}};
    for (const auto& c : cases) {
        sections s;
        ASSERT_TRUE(encode({{3, 1, 11}, {3, 1, 12}}, {c.year, 3, 7, 5, 9}, &s));
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        EXPECT_EQ(bufr_coded_datetime(&year, &month, &day, &hour, &minute), 9);
        EXPECT_EQ(year, c.captured);
        // Packs month, day and hour into one check: 3 times 10000 + 7 times 100 + 5 = 30705.
        EXPECT_EQ(month * 10000 + day * 100 + hour, 30705);
    }
    sections s;
    // A message with no date or time elements must leave all captured fields zero, so nothing
    // carries over from the previous encoding.
    ASSERT_TRUE(encode({{0, 1, 1}}, {1}, &s));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    bufr_coded_datetime(&year, &month, &day, &hour, &minute);
    EXPECT_EQ(year + month + day + hour + minute, 0);
}

TEST_F(Codec, MalformedSectionsFailCleanly) {
    sections good;
    // BLOCK 1, a delayed factor of 2, and TEMP 3 and 4 give 8 + 8 + 10 + 10 = 36 data bits.
    ASSERT_TRUE(encode({{0, 1, 1}, {1, 1, 0}, {0, 31, 1}, {0, 12, 1}}, {1, 2, 3, 4}, &good));
    list_t list;
    values_t values;
    std::string errors;

    sections short3 = good;
    short3.s3.resize(3);
    EXPECT_FALSE(decode(short3, &list, &values, &errors));
    EXPECT_EQ(errors, "Number of bits for descriptor-section exceeded !\n");
    sections short4 = good;
    short4.s4.resize(3);
    EXPECT_FALSE(decode(short4, &list, &values, &errors));
    EXPECT_EQ(errors, "Error reading data from bitstrem !\nError reading data from data-section !\n");
    sections cut4 = good;
    cut4.s4.resize(5);
    EXPECT_FALSE(decode(cut4, &list, &values, &errors));
    EXPECT_EQ(errors, "Error reading data from bitstrem !\nError reading data from data-section !\n");

    // A delayed count of 255 with an element in the group needs more bits
    // than are left; over operators alone it is walked once.
    sections big = good;
    // Byte 4 holds the 8-bit BLOCK and byte 5 the factor. A factor of 255 with a 10-bit TEMP would
    // need 2550 bits, far more than the section holds.
    big.s4[5] = 0xFF;  // the factor after the 8-bit block number
    EXPECT_FALSE(decode(big, &list, &values, &errors));
    EXPECT_NE(errors.find("exceeds the data left"), std::string::npos) << errors;

    // Every prefix and every single-byte change returns, 0 or 1.
    for (int part = 0; part < 2; ++part) {
        const std::vector<uint8_t>& original = part == 0 ? good.s3 : good.s4;
        for (std::size_t n = 0; n < original.size(); ++n) {
            sections cut = good;
            (part == 0 ? cut.s3 : cut.s4).resize(n);
            decode(cut, &list, &values);
        }
        for (std::size_t i = 0; i < original.size(); ++i) {
            for (int b = 0; b < 256; ++b) {
                sections changed = good;
                (part == 0 ? changed.s3 : changed.s4)[i] = static_cast<uint8_t>(b);
                decode(changed, &list, &values);
            }
        }
    }
}

// ---- Round trips over the shipped table ----

class ShippedCodec : public ::testing::Test {
  protected:
    void SetUp() override {
        // NIMB_SOURCE_DIR comes from the build and locates the table kept with the sources.
        const std::string path = std::string(NIMB_SOURCE_DIR) + "/config/descr.txt";
        ASSERT_EQ(read_descriptor_table(path.c_str()), 1);
    }
    void TearDown() override { free_bufr_tables(); }
};

// Values for a descriptor list, expanded from the table as the layout says
// (a test oracle: sequences, fixed and delayed replication, elements).
struct generator {
    // widths holds each value's scale, not its bit width. The round trip uses it as a tolerance of
    // 0.01 times 10 to the minus scale.
    std::mt19937* random;
    values_t values;
    std::vector<int> widths;  // per value, for the tolerance

    // Inverts the coding shown in the first test: a random code plus the reference, divided by 10
    // to the scale. For TEMP, code 443 gives (443 - 320) / 10 = 12.3.
    void element(int f, int x, int y) {
        const bufr_table_entry* e = bufr_table_entry_at(bufr_find_element(f, x, y));
        // Codes below all ones, so that no code means "missing" to anyone.
        const uint64_t top = (uint64_t{1} << e->element.width) - 1;
        // Taking the code modulo all ones keeps it in 0 to all ones minus one.
        const uint64_t code = (*random)() % top;
        values.push_back((static_cast<double>(code) + e->element.reference) / std::pow(10.0, e->element.scale));
        widths.push_back(e->element.scale);
    }
    // Mirrors the layout. For F 1, X descriptors follow, and Y is the count; a Y of 0 takes a
    // random count of 0 to 2 as the factor's value and starts the group after the factor. Setting
    // i to the group's last index lets the loop's increment step past it. Sequences expand
    // recursively, and anything else is an element.
    void list(const bufr_descriptor* d, int n) {
        for (int i = 0; i < n; ++i) {
            if (d[i].f == 1) {
                const int x = d[i].x;
                int count = d[i].y;
                int start = i + 1;
                if (count == 0) {
                    count = static_cast<int>((*random)() % 3);
                    values.push_back(count);
                    widths.push_back(0);
                    start = i + 2;
                }
                for (int k = 0; k < count; ++k) list(d + start, x);
                i = start + x - 1;
            } else if (bufr_find_sequence(d[i].f, d[i].x, d[i].y) >= 0) {
                const bufr_sequence_def& s = bufr_table_entry_at(bufr_find_sequence(d[i].f, d[i].x, d[i].y))->sequence;
                list(s.members, s.member_count);
            } else {
                element(d[i].f, d[i].x, d[i].y);
            }
        }
    }
};

// Limits the calling process (a test's child) to the address space it has
// mapped now and extra bytes more.
bool limit_address_space(rlim_t extra) {
    // The first field of /proc/self/statm is the total mapped size in pages. Both the soft and
    // hard limits are set to that size in bytes plus extra.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    if (!(statm >> pages)) return false;
    const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// The two buffers an encoding grows without bound, the section being built
// and the value array, each grown in a child whose address space runs out
// after a few megabytes: the failed growth says what ran out and in which
// routine (on standard error here, where no program's reporter is
// registered), and the buffer keeps what it held.  A bit stream that ran
// out in this way once ended bufrexport with status 1 and not a word.
TEST(CodecMemory, GrowthThatRunsOutIsNamedAndKeepsWhatItHeld) {
#if defined(__SANITIZE_ADDRESS__)
    // The skip keeps the test from failing under AddressSanitizer for a reason unrelated to the
    // buffers.
    GTEST_SKIP() << "AddressSanitizer reserves address space up front: an address-space limit means nothing";
#endif
    const struct {
        const char* routine;
        int (*grow)();  // 0 when the buffer kept what it held
    } cases[] = {
        {"bitio_o_append(): ",
         [] {
             // Appends 32 bits at a time until the append returns 0; the last nonzero return is
             // the bit count reached. The kept buffer must be that many bits long and still hold
             // the pattern at both ends.
             const int h = bitio_o_open();
             int32_t reached = 0;
             for (int32_t p = 0; (p = bitio_o_append(h, 0xA5A5A5A5u, 32)) != 0;) reached = p;
             int32_t length = 0;
             uint8_t* bytes = bitio_o_close(h, &length);
             const bool kept = bytes != nullptr && reached > 0 && length == reached / 8 && bytes[0] == 0xA5 &&
                               bytes[length - 1] == 0xA5;
             std::free(bytes);
             return kept ? 0 : 1;
         }},
        {"VAL_TO_ARRAY(): ",
         [] {
             varfl* values = nullptr;
             int32_t count = 0;
             // Each appended value equals its index, so after the failed growth the last one kept
             // must equal count - 1.
             while (VAL_TO_ARRAY(&values, static_cast<varfl>(count), &count) == 1) {
             }
             const bool kept = values != nullptr && count > 0 && values[count - 1] == count - 1;
             std::free(values);
             return kept ? 0 : 1;
         }},
    };
    // The expected report is the standard ENOMEM message, followed in the output by a space, an
    // opening angle bracket and the routine's name.
    const std::string enomem = message_text_static(status_from_errno(ENOMEM), 0, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        const child_result r = run_in_child([&c](int out) {
            // Standard error is sent to the pipe the parent reads, then the address space is
            // limited to 16 MiB beyond what is mapped now. Status 2 marks a failed setup, as
            // distinct from the buffer check's 1.
            if (dup2(out, STDERR_FILENO) < 0 || !limit_address_space(rlim_t{16} << 20)) return 2;
            return c.grow();
        });
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(enomem + " <" + c.routine), std::string::npos) << r.output;
    }
}

TEST_F(ShippedCodec, RandomListsRoundTrip) {
    // Every table entry is a candidate, so lists mix elements and sequences.
    std::vector<bufr_descriptor> pool;
    for (int i = 0; i < bufr_table_count(); ++i) {
        const bufr_table_entry* e = bufr_table_entry_at(i);
        pool.push_back({e->f, e->x, e->y});
    }
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        list_t list;
        const int n = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < n; ++i) {
            // The two picks beyond the pool choose a delayed replication (with factor 0 31 001) or
            // a fixed one of 1 to 3 repetitions, each of a single random entry.
            const int pick = static_cast<int>(random() % (pool.size() + 2));
            if (pick == static_cast<int>(pool.size())) {
                list.push_back({1, 1, 0});  // delayed replication of the next element
                list.push_back({0, 31, 1});
                list.push_back(pool[random() % pool.size()]);
            } else if (pick == static_cast<int>(pool.size()) + 1) {
                list.push_back({1, 1, static_cast<int32_t>(1 + random() % 3)});
                list.push_back(pool[random() % pool.size()]);
            } else {
                list.push_back(pool[pick]);
            }
        }
        // Replication factors inside replicated groups: keep the oracle
        // simple by replicating only elements and sequences.
        generator g{&random, {}, {}};
        g.list(list.data(), static_cast<int>(list.size()));
        sections s;
        std::string errors;
        ASSERT_TRUE(encode(list, g.values, &s, &errors)) << "seed " << seed << ": " << errors;
        list_t decoded_list;
        values_t decoded;
        ASSERT_TRUE(decode(s, &decoded_list, &decoded, &errors)) << "seed " << seed << ": " << errors;
        // The decoded descriptor list is compared by length with the list as given, not with its
        // expansion.
        ASSERT_EQ(decoded_list.size(), list.size());
        ASSERT_EQ(decoded.size(), g.values.size()) << "seed " << seed;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            // The tolerance is a hundredth of the element's last decimal, so only the coding
            // precision is allowed to differ.
            EXPECT_NEAR(decoded[i], g.values[i], 0.01 * std::pow(10.0, -g.widths[i])) << "seed " << seed << " value " << i;
        }
    }
}

}  // namespace
