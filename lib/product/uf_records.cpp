/*
 * Converts Universal Format records between file order and host order, frames and unframes them,
 * and parses the DATA configuration line. uf_next_record walks a file held in memory and hands out
 * record views. The uf_get_* readers copy headers out of a view through uf_record_copy, which
 * zero-fills whatever lies outside the record, and then run the matching swap. Positions become
 * offsets through uf_position_offset, whose -1 for a bad position makes the copy read nothing.
 */
#include "product/uf_records.h"

#include <algorithm>
#include <cstring>

#include "base/config_file.h"
#include "product/data_type_mask.h"
#include "product/value_coding.h"

namespace {

// Swaps the two bytes of each word of a text field back (after a whole-header
// swap), so that its characters stay in file order.
void keep_text(char* text, std::size_t bytes) { swap_words(text, bytes / 2); }

}  // namespace

void uf_mandatory_swap(uf_mandatory_header* header) {
    swap_words(header, UF_MANDATORY_WORDS);
    keep_text(header->uf, sizeof header->uf);
    keep_text(header->radar_name, sizeof header->radar_name);
    keep_text(header->site_name, sizeof header->site_name);
    keep_text(header->time_zone, sizeof header->time_zone);
    keep_text(header->facility, sizeof header->facility);
}

void uf_optional_swap(uf_optional_header* header) {
    swap_words(header, UF_OPTIONAL_WORDS);
    keep_text(header->project_name, sizeof header->project_name);
    keep_text(header->tape_name, sizeof header->tape_name);
}

void uf_data_header_swap(uf_data_header* header, int fields) {
    // The caller passes the count because fields_in_record is in opposite orders before and after
    // the swap. The clamp to 0..16 keeps the loop inside field[].
    fields = std::clamp(fields, 0, UF_MAX_FIELDS);
    swap_words(header, 3);
    for (int i = 0; i < fields; ++i) swap_words(&header->field[i].position, 1);
}

void uf_field_header_swap(uf_field_header* header, int words) {
    words = std::clamp(words, 0, UF_VELOCITY_FIELD_WORDS);
    swap_words(header, static_cast<std::size_t>(words));
    // A text word is swapped back only if the whole-header swap reached it. threshold_name is word
    // 13, so it needs words >= 14; edit_code is word 16, so it needs words >= 17.
    if (words > 13) keep_text(header->threshold_name, sizeof header->threshold_name);
    if (words > 16) keep_text(header->edit_code, sizeof header->edit_code);
}

int uf_full_year(int year) {
    if (year >= 1900) return year;
    // Two-digit years pivot at 50: 49 gives 2049, 50 gives 1950, and 1999 stays as it is.
    return year < 50 ? year + 2000 : year + 1900;
}

ymds_time uf_ray_time(const uf_mandatory_header& header) {
    ymds_time t{};
    t.isec = static_cast<uint32_t>(header.hour * 3600 + header.minute * 60 + header.second);
    t.imills = YMDS_UTC;
    t.iyear = static_cast<uint16_t>(uf_full_year(header.year));
    t.imon = static_cast<uint16_t>(header.month);
    t.iday = static_cast<uint16_t>(header.day);
    return t;
}

uf_read_result uf_next_record(uf_source* source, uf_record* record) {
    record->bytes = nullptr;
    record->length = 0;
    const std::size_t left = source->size - source->position;
    if (left == 0) return UF_RECORD_END;
    if (left < 4) return UF_RECORD_ERROR;
    const uint32_t length = get_be32(source->bytes, source->position);
    // left is at least 4 here, so left - 4 cannot wrap, and the record must fit in what follows
    // the length word.
    if (length < 1 || length > static_cast<uint32_t>(UF_RECORD_LIMIT) || length > left - 4) return UF_RECORD_ERROR;
    record->bytes = source->bytes + source->position + 4;
    record->length = static_cast<int32_t>(length);
    // The trailing length word repeats the leading one; a file may end
    // without it.
    source->position += 4 + length + std::min<std::size_t>(4, left - 4 - length);
    // Example: left = 106 and length 100 leave 2 bytes after the record. They are taken as a
    // cut-short trailing word, and the next call returns UF_RECORD_END. The trailing word is never
    // compared with the leading one.
    return UF_RECORD_OK;
}

bool uf_record_copy(const uf_record& record, long offset, void* out, std::size_t bytes) {
    auto* dst = static_cast<uint8_t*>(out);
    std::memset(dst, 0, bytes);
    if (offset < 0) return bytes == 0;
    if (offset >= record.length) return bytes == 0;
    const std::size_t available = static_cast<std::size_t>(record.length - offset);
    // Example: length 100, offset 90 and bytes 20 copy 10 bytes, leave 10 zeros from the memset
    // and return false.
    const std::size_t n = std::min(bytes, available);
    std::memcpy(dst, record.bytes + offset, n);
    return n == bytes;
}

bool uf_get_mandatory(const uf_record& record, uf_mandatory_header* header) {
    const bool whole = uf_record_copy(record, 0, header, sizeof *header);
    // The swap runs even after a short copy; zero words stay zero, so the missing part still reads
    // as 0.
    uf_mandatory_swap(header);
    return whole;
}

bool uf_get_optional(const uf_record& record, uf_optional_header* header) {
    const bool whole = uf_record_copy(record, sizeof(uf_mandatory_header), header, sizeof *header);
    uf_optional_swap(header);
    return whole;
}

bool uf_get_data_header(const uf_record& record, int position, uf_data_header* header, int* declared_fields) {
    std::memset(header, 0, sizeof *header);
    const long at = uf_position_offset(position);
    // A position below 1 gives offset -1, so nothing is copied, the count reads 0 and the field
    // list is skipped.
    bool whole = uf_record_copy(record, at, header, 6);
    swap_words(header, 3);
    *declared_fields = header->fields_in_record;
    const int fields = std::clamp<int>(header->fields_in_record, 0, UF_MAX_FIELDS);
    header->fields_in_record = static_cast<int16_t>(fields);
    if (fields > 0) {
        // whole comes last so that this copy runs even after the first one failed. A record that
        // declares 20 fields gets 16 entries, 64 bytes, read here.
        whole = uf_record_copy(record, at + 6, header->field, 4 * static_cast<std::size_t>(fields)) && whole;
        for (int i = 0; i < fields; ++i) swap_words(&header->field[i].position, 1);
    }
    return whole;
}

bool uf_get_field_header(const uf_record& record, int position, int words, uf_field_header* header) {
    std::memset(header, 0, sizeof *header);
    words = std::clamp(words, 0, UF_VELOCITY_FIELD_WORDS);
    const bool whole = uf_record_copy(record, uf_position_offset(position), header, 2 * static_cast<std::size_t>(words));
    uf_field_header_swap(header, words);
    return whole;
}

bool uf_get_field_data(const uf_record& record, int position, int count, int16_t* values) {
    if (count <= 0) return true;
    const bool whole = uf_record_copy(record, uf_position_offset(position), values, 2 * static_cast<std::size_t>(count));
    swap_words(values, static_cast<std::size_t>(count));
    return whole;
}

int uf_field_header_words(int header_position, const uf_field_header& header) {
    const int room = header.data_position - header_position;
    // Example with the header at 100: data at 120 gives 20, data at 125 gives 21, and data at 119
    // or earlier, even before the header, gives 19.
    if (room <= UF_FIELD_WORDS) return UF_FIELD_WORDS;
    return std::min(room, UF_VELOCITY_FIELD_WORDS);
}

bool uf_write_record(std::FILE* file, const void* bytes, int32_t length) {
    uint8_t frame[4];
    put_be32(frame, 0, static_cast<uint32_t>(length));
    // The same frame goes before and after the bytes. A failed write stops the rest and leaves a
    // partial record in the file.
    return std::fwrite(frame, 1, 4, file) == 4 &&
           std::fwrite(bytes, 1, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length) &&
           std::fwrite(frame, 1, 4, file) == 4;
}

bool uf_parse_data_mapping(int token_count, char* tokens[], bool eight_bit_only, uf_data_mapping* entry) {
    if (token_count < 5) return false;
    const int type = data_type_from_name(tokens[2]);
    if (type < 0 || (eight_bit_only && data_type_bits(type) != 8)) return false;
    double scale = 0, offset = 0;
    // The scale is tested after narrowing to float, so a value too small for a float, such as
    // 1e-50, is refused as 0.
    if (!config_parse_real(tokens[3], &scale) || static_cast<float>(scale) == 0) return false;
    if (!config_parse_real(tokens[4], &offset)) return false;
    // The entry is cleared only after every check, so a refused line leaves it as it was. The
    // clear also terminates the name, which keeps at most sizeof name - 1 bytes.
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(entry->name, tokens[1], std::min<std::size_t>(std::strlen(tokens[1]), sizeof entry->name - 1));
    entry->data_type = static_cast<uint8_t>(type);
    entry->scale = static_cast<float>(scale);
    entry->offset = static_cast<float>(offset);
    return true;
}
