// The ADIDS records byte for byte, the rows of a product, the PRODUCT
// matching, the configuration lines, and the serial line given back when a
// write fails half-way through a product.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adids_conf.h"
#include "adids_export.h"
#include "base/text.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "support/adids_decode.h"
#include "support/forked_child.h"
#include "support/pseudo_terminal.h"

namespace {

using bytes = std::vector<uint8_t>;

// The records' output kept in memory.
struct record_sink {
    char* data = nullptr;
    std::size_t size = 0;
    // data and size are declared first, so their addresses exist when the stream is opened; the
    // stream writes the buffer and its length into them on each flush and on close.
    FILE* out = open_memstream(&data, &size);
    // Every record written while the sink lives goes to this memory stream.
    record_sink() { adids_set_output(out); }
    ~record_sink() {
        // The output is taken off the stream before it closes, so no record is written to a closed
        // stream.
        adids_set_output(nullptr);
        std::fclose(out);
        // The buffer is freed only after fclose, which writes its final pointer.
        std::free(data);
    }
    bytes written() {
        // Flushing brings data and size up to date before they are copied.
        std::fflush(out);
        return bytes(data, data + size);
    }
};

adids_product_entry entry_with_code(uint16_t code) {
    // Only the command code is set; every other field stays zero.
    adids_product_entry e{};
    e.command_code = code;
    return e;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(AdidsRecords, StartEndAndLineRecordsByteForByte) {
    const adids_product_entry code5 = entry_with_code(5);
    const adids_product_entry code63 = entry_with_code(63);
    struct row {
        const char* name;
        const adids_product_entry* entry;
        int32_t row_number;
        bytes colors;
        bytes record;
    };
    // A run of 324 pixels goes out as 252 then 72, as the first row expects.
    const bytes one_colour(324, 7);
    bytes alternating;
    for (int i = 0; i < 6; ++i) alternating.push_back(i % 2 == 0 ? 1 : 2);
    // Only the low four bits are the colour: 0x13 and 0x03 are one run.
    const bytes high_bits = {0x13, 0x03, 0x0F, 0xFF};
    // The word after FD FE carries the command code in its low six bits and the run count plus one
    // above them, low byte first: 0xC5 0x00 is code 5 with 2 runs, 0xC5 0x01 is 6 runs; the row
    // number follows as two bytes (300 is 0x2C 0x01), then a colour and a length byte for each
    // run.
    const row rows[] = {
        {"one_colour_324", &code5, 17, one_colour, {0xFD, 0xFE, 0xC5, 0x00, 17, 0, 7, 252, 7, 72}},
        {"alternating", &code5, 0, alternating,
         {0xFD, 0xFE, 0xC5, 0x01, 0, 0, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1}},
        {"high_bits", &code63, 239, high_bits, {0xFD, 0xFE, 0xFF, 0x00, 239, 0, 3, 2, 15, 2}},
        {"one_pixel", &code5, 300, {9}, {0xFD, 0xFE, 0x85, 0x00, 0x2C, 0x01, 9, 1}},
    };
    for (const row& r : rows) {
        // A fresh sink for each row, so each record is compared on its own.
        record_sink sink;
        adids_state state{};
        state.entry = r.entry;
        write_line_record(r.row_number, r.colors.data(), static_cast<int32_t>(r.colors.size()), state);
        EXPECT_EQ(sink.written(), r.record) << r.name;
    }

    record_sink sink;
    adids_state state{};
    state.entry = &code5;
    write_start_record(state);
    write_end_record(state);
    // Start and end records carry a run count of 0, then 0x00 followed by 0x81 or 0x8F.
    EXPECT_EQ(sink.written(), (bytes{0xFD, 0xFE, 0x45, 0x00, 0x00, 0x81, 0xFD, 0xFE, 0x45, 0x00, 0x00, 0x8F}));
}

TEST(AdidsRecords, EveryPixelAlternatingOnTheWidestRow) {
    const adids_product_entry code = entry_with_code(1);
    bytes colors(324);
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<uint8_t>(i % 16);
    record_sink sink;
    adids_state state{};
    state.entry = &code;
    write_line_record(5, colors.data(), 324, state);
    const bytes got = sink.written();
    // Six bytes of marker, word and row number, then two for each of the 324 runs.
    ASSERT_EQ(got.size(), 6u + 2 * 324);
    EXPECT_EQ(got[2] | got[3] << 8, 1 | 325 << 6);
    // The record is read back by the separate adids::parse decoder, not by the writer.
    const auto records = adids::parse(got);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].runs.size(), 324u);
    for (std::size_t i = 0; i < 324; ++i) {
        EXPECT_EQ(records[0].runs[i].color, static_cast<int>(i % 16));
        EXPECT_EQ(records[0].runs[i].length, 1);
    }
}

// A product in memory: an 8-bit image whose codes are the colours (the
// lookup maps each code to itself).
struct memory_product {
    std::vector<uint8_t> bytes;
    memory_product(int32_t width, int32_t height, const std::vector<uint8_t>& codes) {
        product_header h{};
        h.header.id = PRODUCT_HEADER_ID;
        // The declared size is the header plus one byte per pixel, the codes that follow it.
        h.header.size = PRODUCT_HEADER_SIZE + width * height;
        h.config.product_type = PT_PPI;
        h.config.data_type = 2;
        h.config.size_x = width;
        h.config.size_y = height;
        bytes.assign(sizeof h + codes.size(), 0);
        std::memcpy(bytes.data(), &h, sizeof h);
        // The copy is skipped for no codes, so no pointer from an empty vector is copied from.
        if (!codes.empty()) std::memcpy(bytes.data() + sizeof h, codes.data(), codes.size());
    }
};

TEST(AdidsRecords, AProductGoesOutTopRowFirst) {
    const int32_t width = 5, height = 3;
    // Row r (stored bottom row first) holds r + 1, with one pixel of r + 4.
    std::vector<uint8_t> codes;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t x = 0; x < width; ++x) codes.push_back(static_cast<uint8_t>(x == 2 ? r + 4 : r + 1));
    }
    const memory_product p(width, height, codes);
    const adids_product_entry code = entry_with_code(12);
    adids_state state{};
    state.entry = &code;
    // An identity lookup, so each colour equals its code.
    for (int i = 0; i < 256; ++i) state.lookup.table.colors[i] = static_cast<uint8_t>(i);
    record_sink sink;
    ASSERT_EQ(write_adids_product(p.bytes.data(), state), STATUS_OK);
    // Stored row 2 goes out first as row number 2 with runs 3×2, 6×1, 3×2; the word 0x0C 0x01 is
    // code 12 with 3 runs.
    const bytes expected = concat({
        {0xFD, 0xFE, 0x4C, 0x00, 0x00, 0x81},
        {0xFD, 0xFE, 0x0C, 0x01, 2, 0, 3, 2, 6, 1, 3, 2},
        {0xFD, 0xFE, 0x0C, 0x01, 1, 0, 2, 2, 5, 1, 2, 2},
        {0xFD, 0xFE, 0x0C, 0x01, 0, 0, 1, 2, 4, 1, 1, 2},
        {0xFD, 0xFE, 0x4C, 0x00, 0x00, 0x8F},
    });
    const bytes got = sink.written();
    EXPECT_EQ(got, expected);
    // Rebuilding the image from the parsed records gives the stored codes back in their
    // bottom-first order.
    EXPECT_EQ(adids::image(adids::parse(got), width, height), codes);
}

// A header with the names the matching looks at.
product_header named_header(int type, const char* site, const char* site2, const char* name) {
    product_header h{};
    h.header.id = PRODUCT_HEADER_ID;
    h.config.product_type = static_cast<uint16_t>(type);
    // Each name is padded to its fixed field width, as it is in a real header.
    pad_field(h.config.product_name, name, static_cast<int>(PRODUCT_NAME_LENGTH));
    pad_field(h.end.site_name, site, static_cast<int>(SITE_NAME_LENGTH));
    pad_field(h.end.site_name2, site2, static_cast<int>(SITE_NAME_LENGTH));
    return h;
}

// One configuration line split as the reader splits it.
bool parse_line(const std::string& line, adids_conf* conf) {
    // next_token needs a writable NUL-terminated buffer, so the line is copied.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    char* tokens[ADIDS_CONF_MAX_TOKENS];
    int count = 0;
    int32_t at = 0;
    while (count < ADIDS_CONF_MAX_TOKENS && (tokens[count] = next_token(text.data(), &at)) != nullptr) ++count;
    // No more than ADIDS_CONF_MAX_TOKENS tokens reach the parser; any after them are dropped.
    return parse_adids_conf_line(count, tokens, conf);
}

adids_conf conf_of(const std::vector<std::string>& lines) {
    adids_conf conf{};
    for (const std::string& line : lines) EXPECT_TRUE(parse_line(line, &conf)) << line;
    return conf;
}

TEST(AdidsMatching, TypeSiteOnTheSecondNameAndNameFirstMatchWins) {
    const adids_conf conf = conf_of({
        "PRODUCT 1 KUM* PPI DBZ*",
        "PRODUCT 2 VAN PPI *",
        "PRODUCT 3 * RAIN1 RAIN*",
        "PRODUCT 4 * PPI DBZ?",
        "PRODUCT 5 * CAPPI *",
    });
    struct row {
        const char* name;
        product_header header;
        int code;  // -1: no line
    };
    // Only the second site name is matched; the earliest line whose type, site and name all match
    // wins; ? matches exactly one character, so DBZ1 matches DBZ? and DBZ12 does not.
    const row rows[] = {
        {"site_and_name", named_header(PT_PPI, "KUMPULA", "KUMPULA", "DBZLOW"), 1},
        {"second_site_name_decides", named_header(PT_PPI, "KUMPULA", "VAN", "VEL"), 2},
        {"first_site_name_ignored", named_header(PT_PPI, "VAN", "IKAALINEN", "VEL"), -1},
        {"first_match_wins", named_header(PT_PPI, "X", "KUMPULA", "DBZ1"), 1},
        {"later_line_when_earlier_fails", named_header(PT_PPI, "X", "ANJALA", "DBZ1"), 4},
        {"name_pattern_refuses", named_header(PT_PPI, "X", "ANJALA", "DBZ12"), -1},
        {"rain1_any_site", named_header(PT_RAIN1, "ANY", "ANYWHERE", "RAIN1HOUR"), 3},
        {"rain1_other_name", named_header(PT_RAIN1, "ANY", "ANYWHERE", "ACC1HOUR"), -1},
        {"type_must_equal", named_header(PT_RAINN, "ANY", "ANYWHERE", "RAIN1HOUR"), -1},
        {"trailing_blanks_removed", named_header(PT_CAPPI, "A", "B", "C"), 5},
    };
    for (const row& r : rows) {
        // A null entry means no line matched.
        const adids_product_entry* e = find_product_line(r.header, conf);
        EXPECT_EQ(e == nullptr ? -1 : e->command_code, r.code) << r.name;
    }
}

TEST(AdidsConf, LinesAcceptedAndRefused) {
    struct row {
        const char* line;
        bool accepted;
    };
    // Command codes from 0 to 63, known type names and four arguments are required; the baud must
    // be a non-negative number that fits 32 bits; comment lines are accepted.
    const row rows[] = {
        {"PRODUCT 0 * PPI *", true},
        {"PRODUCT 63 K* RAIN1 RAIN*", true},
        {"PRODUCT 64 * PPI *", false},
        {"PRODUCT -1 * PPI *", false},
        {"PRODUCT x * PPI *", false},
        {"PRODUCT 5 * NOSUCH *", false},
        {"PRODUCT 5 * PPI", false},
        {"SERIAL_PARITY NONE", true},
        {"SERIAL_PARITY ODD", true},
        {"SERIAL_PARITY EVEN", true},
        {"SERIAL_PARITY MARK", false},
        {"SERIAL_BAUD 0", true},
        {"SERIAL_BAUD 19200", true},
        {"SERIAL_BAUD -1", false},
        {"SERIAL_BAUD fast", false},
        {"SERIAL_BAUD 4294967296", false},
        {"SERIAL_BAUD", false},
        {"SERIAL_DEVICE /dev/ttyUSB0", true},
        {"SERIAL_DEVICE", false},
        {"OUTPUT SERIAL", true},
        {"OUTPUT FILE", true},
        {"OUTPUT PRINTER", false},
        {"LOG BOTH", true},
        {"LOG NONE", true},
        {"LOG SOMETIMES", false},
        {"APPEND_TO_LOG", true},
        {"VERBOSE", true},
        {"# PRODUCT comment", true},
        {"BAUD 9600", false},
    };
    for (const row& r : rows) {
        // A fresh configuration for each line, so no line depends on one before it.
        adids_conf conf{};
        EXPECT_EQ(parse_line(r.line, &conf), r.accepted) << r.line;
    }
}

// A configuration file read through the shared reader.
struct conf_file {
    // mkdtemp replaces the Xs in place, so the template sits in a writable array.
    char dir[32] = "/tmp/adids_conf_XXXXXX";
    conf_file(const std::vector<std::string>& lines) {
        EXPECT_NE(mkdtemp(dir), nullptr);
        FILE* f = std::fopen((std::string(dir) + "/adidsexport.conf").c_str(), "w");
        for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
        std::fclose(f);
        // The directory with a trailing slash becomes NIMB_CONFIG, so the reader looks for the
        // named file inside it; the test passes ADIDS_CONF_FILE_NAME, matching the file written
        // here.
        setenv("NIMB_CONFIG", (std::string(dir) + "/").c_str(), 1);
    }
    ~conf_file() {
        // The file goes first, since rmdir removes only an empty directory.
        std::remove((std::string(dir) + "/adidsexport.conf").c_str());
        rmdir(dir);
    }
};

TEST(AdidsConf, DefaultsAndWhatTheLinesSet) {
    {
        conf_file none({});
        adids_conf conf;
        // No such file exists, so every field keeps its default.
        read_adids_conf(&conf, "missing.conf");
        EXPECT_EQ(conf.product_count, 0);
        EXPECT_EQ(conf.log.to_file, 1);
        EXPECT_EQ(conf.log.to_terminal, 0);
        EXPECT_EQ(conf.serial_output, 0);
        EXPECT_STREQ(conf.serial.device, "/dev/ttyS0");
        EXPECT_EQ(conf.serial.baud, 9600);
        EXPECT_EQ(conf.serial.parity, 0);
        EXPECT_EQ(conf.serial.lock, 1);
        EXPECT_EQ(conf.serial.write_only, 1);
        EXPECT_EQ(conf.serial.read_only, 0);
    }
    conf_file file({"LOG TERM", "OUTPUT SERIAL", "SERIAL_DEVICE /tmp/line-x", "SERIAL_BAUD 0", "SERIAL_PARITY ODD",
                    "SERIAL_BAUD -1", "PRODUCT 9 ABCDEFGHIJKLMNOPQRSTUVWXYZ RAIN1 ABCDEFGHIJKLMNOPQRS", "LOG"});
    testing::internal::CaptureStderr();
    adids_conf conf;
    read_adids_conf(&conf, ADIDS_CONF_FILE_NAME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Syntax error on .conf file line 6\nSyntax error on .conf file line 8\n");
    EXPECT_EQ(conf.log.to_file, 0);
    EXPECT_EQ(conf.log.to_terminal, 1);
    EXPECT_EQ(conf.serial_output, 1);
    EXPECT_STREQ(conf.serial.device, "/tmp/line-x");
    EXPECT_EQ(conf.serial.baud, 0);
    EXPECT_EQ(conf.serial.parity, 1);
    ASSERT_EQ(conf.product_count, 1);
    EXPECT_EQ(conf.products[0].command_code, 9);
    EXPECT_EQ(conf.products[0].product_type, PT_RAIN1);
    EXPECT_STREQ(conf.products[0].site_pattern, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ(conf.products[0].name_pattern, "ABCDEFGHIJKLMNO");
}

TEST(AdidsConf, TheHundredAndFirstProductLineIsRefused) {
    std::vector<std::string> lines;
    // i % 64 keeps every command code valid, so only the count can refuse a line.
    for (int i = 0; i < 101; ++i) lines.push_back("PRODUCT " + std::to_string(i % 64) + " * PPI N" + std::to_string(i));
    conf_file file(lines);
    testing::internal::CaptureStderr();
    adids_conf conf;
    read_adids_conf(&conf, ADIDS_CONF_FILE_NAME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Syntax error on .conf file line 101\n");
    // The first 100 lines are kept, the last of them named N99.
    EXPECT_EQ(conf.product_count, 100);
    EXPECT_STREQ(conf.products[99].name_pattern, "N99");
}

// A write that fails part-way through a product ends the program; the exit
// handler gives the terminal its earlier attributes back.
int writes_left = 0;
std::size_t failing_fwrite(const void* bytes, std::size_t size, std::size_t count, FILE* stream) {
    // Post-decrement: the first writes_left calls write normally, then every later one fails with
    // EIO.
    if (writes_left-- > 0) return std::fwrite(bytes, size, count, stream);
    errno = EIO;
    return 0;
}

TEST(AdidsSerialExit, AFailedWriteGivesTheLineBack) {
    pseudo_terminal pty;
    // Cooked attributes give a known state for the exit handler to restore.
    pty.set_cooked();
    const termios before = pty.attributes();
    std::vector<uint8_t> codes(20 * 10, 3);
    const memory_product p(20, 10, codes);
    // The product runs in a child, since the failing write ends that process and not the test.
    const child_result r = run_in_child([&](int out) {
        serial_settings s{};
        std::strncpy(s.device, pty.slave.c_str(), sizeof s.device - 1);
        s.baud = 19200;
        s.lock = 1;
        s.write_only = 1;
        serial_stream line;
        // Exit status 3 marks a failure to open the line, distinct from the expected 1.
        if (adids_open_serial(s, &line) != STATUS_OK) return 3;
        termios during{};
        tcgetattr(line.fd, &during);
        // Reports whether the line was set to 19200 with every output flag cleared.
        child_say(out, cfgetospeed(&during) == B19200 && during.c_oflag == 0 ? "raw\n" : "not raw\n");
        adids_set_output(line.writer);
        adids_product_entry code = entry_with_code(5);
        adids_state state{};
        state.entry = &code;
        // Four writes succeed and the fifth fails, part-way through the line records of the 20 by
        // 10 product.
        writes_left = 4;
        set_adids_fwrite(failing_fwrite);
        write_adids_product(p.bytes.data(), state);
        return 0;  // not reached: the failed write ends the program
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "raw\n");
    // The parent's view of the terminal must equal the attributes taken before the child ran.
    expect_same_line(pty.attributes(), before);
}

}  // namespace
