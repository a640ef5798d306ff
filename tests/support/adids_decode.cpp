/*
 * Parses a byte stream into framed records and rebuilds a colour image from them. parse walks the
 * records back to back; each is a 0xFD 0xFE marker and a little-endian word whose low six bits are
 * the command code and whose upper bits count the two-byte words that follow. Each record is
 * classed as a start mark, an end mark or a line with its colour runs. image then checks that the
 * sequence runs start, rows counting down, end, all under the first record's command code, and
 * fills a width by height buffer. Every breach throws std::runtime_error with the byte offset.
 */
#include "support/adids_decode.h"

namespace adids {

namespace {

[[noreturn]] void fail(const std::string& what, std::size_t offset) {
    throw std::runtime_error(what + " at byte " + std::to_string(offset));
}

// Little-endian, and the caller must have checked that at + 1 is in range. For example, bytes 0x45
// 0x01 give 325, which parse splits into command code 5 (325 & 63) and 5 words (325 >> 6), a
// record of 14 bytes.
int word_at(const std::vector<uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

}  // namespace

std::vector<record> parse(const std::vector<uint8_t>& bytes) {
    std::vector<record> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // The four header bytes must all be present before the word at + 2 is read; at < size
        // keeps the subtraction from wrapping.
        if (bytes.size() - at < 4) fail("record frame cut short", at);
        if (bytes[at] != 0xFD || bytes[at + 1] != 0xFE) fail("no 0xFD 0xFE frame", at);
        record r;
        r.offset = at;
        const int w = word_at(bytes, at + 2);
        r.command_code = w & 0x3F;
        r.words = w >> 6;
        r.length = 4 + 2 * static_cast<std::size_t>(r.words);
        // The whole record has to fit before any body byte is touched, so the reads below stay
        // inside bytes.
        if (bytes.size() - at < r.length) fail("record cut short", at);
        const std::size_t body = at + 4;
        if (r.words == 0) fail("record without words", at);
        // Only a one-word record holding exactly these two bytes is a mark; any other one-word
        // record becomes a line with a row and no runs, and fails below.
        if (r.words == 1 && bytes[body] == 0x00 && bytes[body + 1] == 0x81) {
            r.type = kind::start;
        } else if (r.words == 1 && bytes[body] == 0x00 && bytes[body + 1] == 0x8F) {
            r.type = kind::end;
        } else {
            r.type = kind::line;
            r.row = word_at(bytes, body);
            for (int i = 1; i < r.words; ++i) {
                // A run is two single bytes, colour first and then length, not a little-endian
                // word.
                run u{bytes[body + 2 * i], bytes[body + 2 * i + 1]};
                if (u.color > 15) fail("colour above 15", body + 2 * i);
                if (u.length < 1 || u.length > 252) fail("run length outside 1..252", body + 2 * i);
                r.runs.push_back(u);
            }
            if (r.runs.empty()) fail("line record without runs", at);
        }
        records.push_back(r);
        // Records are contiguous, so the next frame must begin right after this one.
        at += r.length;
    }
    return records;
}

std::vector<uint8_t> image(const std::vector<record>& records, int width, int height) {
    // A product holds a start record, one record per row and an end record, so height + 2.
    if (records.size() != static_cast<std::size_t>(height) + 2) {
        throw std::runtime_error("expected " + std::to_string(height + 2) + " records, got " +
                                 std::to_string(records.size()));
    }
    if (records.front().type != kind::start) fail("first record is not a start record", records.front().offset);
    if (records.back().type != kind::end) fail("last record is not an end record", records.back().offset);
    std::vector<uint8_t> colors(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const record& r = records[i];
        if (r.command_code != records.front().command_code) fail("command code changes", r.offset);
        if (i == 0 || i + 1 == records.size()) continue;
        // Rows arrive from the top down: with height 3, records 1, 2 and 3 must carry rows 2, 1
        // and 0.
        const int row = height - static_cast<int>(i);
        if (r.type != kind::line) fail("mark record among the rows", r.offset);
        if (r.row != row) fail("row " + std::to_string(r.row) + " where row " + std::to_string(row) + " belongs", r.offset);
        int x = 0;
        for (const run& u : r.runs) {
            // Checked before filling, so a run never writes past its own row.
            if (x + u.length > width) fail("runs exceed the width", r.offset);
            for (int k = 0; k < u.length; ++k) {
                colors[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x++)] =
                    static_cast<uint8_t>(u.color);
            }
        }
        if (x != width) fail("runs cover " + std::to_string(x) + " of " + std::to_string(width) + " pixels", r.offset);
    }
    return colors;
}

}  // namespace adids
