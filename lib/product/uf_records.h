// Universal Format records: the framing of a UF file, the header layouts and
// the conversion of their words between file order and host order.
//
// A UF file is a sequence of records, one per ray, each framed by its length
// in bytes as a 4-byte big-endian integer before and after it.  Inside a
// record every number is a big-endian 16-bit word; text fields hold two
// characters per word in file order (first character first), so a text word
// is never byte-swapped: after the whole header is swapped, the text words
// are swapped once more.  Positions inside a record are 1-based word numbers
// counted from the "UF" word: position p starts at byte 2 x (p - 1).
//
// The structs below are the headers in host order.  Their layout equals the
// file layout, so a header is converted by copying its bytes and running
// the matching *_swap routine (the same routine serves both directions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/ymds_record.h"
#include "product/data_type_names.h"

inline constexpr int UF_MANDATORY_WORDS = 45;
inline constexpr int UF_OPTIONAL_WORDS = 14;
inline constexpr int UF_FIELD_WORDS = 19;           // every field header
inline constexpr int UF_VELOCITY_FIELD_WORDS = 21;  // with the Nyquist velocity and a flag word
inline constexpr int UF_MAX_FIELDS = 16;            // field entries read from one record

// Mandatory header, 45 words at the start of every record.
struct uf_mandatory_header {
    char uf[2];                    // 0: "UF"
    int16_t record_length;         // 2: words
    int16_t optional_position;     // 4
    int16_t local_use_position;    // 6
    int16_t data_header_position;  // 8
    int16_t physical_record;       // 10
    int16_t volume_number;         // 12
    int16_t ray_number;            // 14
    int16_t record_in_ray;         // 16
    int16_t sweep_number;          // 18
    char radar_name[8];            // 20
    char site_name[8];             // 28
    int16_t latitude[3];           // 36: degrees, minutes, seconds x 64 (all signed)
    int16_t longitude[3];          // 42
    int16_t antenna_height;        // 48: m above sea level
    int16_t year;                  // 50
    int16_t month;                 // 52
    int16_t day;                   // 54
    int16_t hour;                  // 56
    int16_t minute;                // 58
    int16_t second;                // 60
    char time_zone[2];             // 62: "UT"
    int16_t azimuth;               // 64: degrees x 64
    int16_t elevation;             // 66: degrees x 64
    int16_t sweep_mode;            // 68: 1 PPI, 3 RHI
    int16_t fixed_angle;           // 70: degrees x 64
    int16_t sweep_rate;            // 72: degrees per second x 64
    int16_t generation_year;       // 74
    int16_t generation_month;      // 76
    int16_t generation_day;        // 78
    char facility[8];              // 80
    int16_t missing_value;         // 88
};
static_assert(sizeof(uf_mandatory_header) == 90);
static_assert(offsetof(uf_mandatory_header, uf) == 0);
static_assert(offsetof(uf_mandatory_header, record_length) == 2);
static_assert(offsetof(uf_mandatory_header, optional_position) == 4);
static_assert(offsetof(uf_mandatory_header, local_use_position) == 6);
static_assert(offsetof(uf_mandatory_header, data_header_position) == 8);
static_assert(offsetof(uf_mandatory_header, physical_record) == 10);
static_assert(offsetof(uf_mandatory_header, volume_number) == 12);
static_assert(offsetof(uf_mandatory_header, ray_number) == 14);
static_assert(offsetof(uf_mandatory_header, record_in_ray) == 16);
static_assert(offsetof(uf_mandatory_header, sweep_number) == 18);
static_assert(offsetof(uf_mandatory_header, radar_name) == 20);
static_assert(offsetof(uf_mandatory_header, site_name) == 28);
static_assert(offsetof(uf_mandatory_header, latitude) == 36);
static_assert(offsetof(uf_mandatory_header, longitude) == 42);
static_assert(offsetof(uf_mandatory_header, antenna_height) == 48);
static_assert(offsetof(uf_mandatory_header, year) == 50);
static_assert(offsetof(uf_mandatory_header, month) == 52);
static_assert(offsetof(uf_mandatory_header, day) == 54);
static_assert(offsetof(uf_mandatory_header, hour) == 56);
static_assert(offsetof(uf_mandatory_header, minute) == 58);
static_assert(offsetof(uf_mandatory_header, second) == 60);
static_assert(offsetof(uf_mandatory_header, time_zone) == 62);
static_assert(offsetof(uf_mandatory_header, azimuth) == 64);
static_assert(offsetof(uf_mandatory_header, elevation) == 66);
static_assert(offsetof(uf_mandatory_header, sweep_mode) == 68);
static_assert(offsetof(uf_mandatory_header, fixed_angle) == 70);
static_assert(offsetof(uf_mandatory_header, sweep_rate) == 72);
static_assert(offsetof(uf_mandatory_header, generation_year) == 74);
static_assert(offsetof(uf_mandatory_header, generation_month) == 76);
static_assert(offsetof(uf_mandatory_header, generation_day) == 78);
static_assert(offsetof(uf_mandatory_header, facility) == 80);
static_assert(offsetof(uf_mandatory_header, missing_value) == 88);

// Optional header, 14 words.
struct uf_optional_header {
    char project_name[8];         // 0
    int16_t baseline_azimuth;     // 8: degrees x 64
    int16_t baseline_elevation;   // 10: degrees x 64
    int16_t volume_hour;          // 12: volume start
    int16_t volume_minute;        // 14
    int16_t volume_second;        // 16
    char tape_name[8];            // 18
    int16_t flag;                 // 26
};
static_assert(sizeof(uf_optional_header) == 28);
static_assert(offsetof(uf_optional_header, project_name) == 0);
static_assert(offsetof(uf_optional_header, baseline_azimuth) == 8);
static_assert(offsetof(uf_optional_header, baseline_elevation) == 10);
static_assert(offsetof(uf_optional_header, volume_hour) == 12);
static_assert(offsetof(uf_optional_header, volume_minute) == 14);
static_assert(offsetof(uf_optional_header, volume_second) == 16);
static_assert(offsetof(uf_optional_header, tape_name) == 18);
static_assert(offsetof(uf_optional_header, flag) == 26);

// One entry of the data header's field list.
struct uf_field_entry {
    char name[2];      // 0: two-character field name (text)
    int16_t position;  // 2: position of the field header
};
static_assert(sizeof(uf_field_entry) == 4);
static_assert(offsetof(uf_field_entry, name) == 0);
static_assert(offsetof(uf_field_entry, position) == 2);

// Data header: 3 words and F field entries; at most UF_MAX_FIELDS are kept.
struct uf_data_header {
    int16_t fields_in_ray;      // 0
    int16_t records_in_ray;     // 2
    int16_t fields_in_record;   // 4: F (capped at UF_MAX_FIELDS when read)
    uf_field_entry field[UF_MAX_FIELDS];  // 6
};
static_assert(sizeof(uf_data_header) == 6 + 4 * UF_MAX_FIELDS);
static_assert(offsetof(uf_data_header, fields_in_ray) == 0);
static_assert(offsetof(uf_data_header, records_in_ray) == 2);
static_assert(offsetof(uf_data_header, fields_in_record) == 4);
static_assert(offsetof(uf_data_header, field) == 6);

// Field header, 19 words, 21 with the velocity words.
struct uf_field_header {
    int16_t data_position;    // 0
    int16_t scale;            // 2: physical value = stored value / scale
    int16_t range_km;         // 4: range to the first gate
    int16_t range_adjust_m;   // 6: added to the kilometres
    int16_t gate_spacing_m;   // 8
    int16_t gate_count;       // 10
    int16_t sample_depth_m;   // 12
    int16_t h_beam_width;     // 14: degrees x 64
    int16_t v_beam_width;     // 16: degrees x 64
    int16_t bandwidth;        // 18
    int16_t polarization;     // 20
    int16_t wavelength;       // 22: cm x 64
    int16_t samples;          // 24
    char threshold_name[2];   // 26 (text)
    int16_t threshold_value;  // 28
    int16_t threshold_scale;  // 30
    char edit_code[2];        // 32 (text)
    int16_t prt_us;           // 34: pulse repetition time, microseconds
    int16_t bits_per_gate;    // 36
    int16_t nyquist;          // 38: velocity fields: Nyquist velocity x scale
    int16_t velocity_flag;    // 40: velocity fields
};
static_assert(sizeof(uf_field_header) == 2 * UF_VELOCITY_FIELD_WORDS);
static_assert(offsetof(uf_field_header, data_position) == 0);
static_assert(offsetof(uf_field_header, scale) == 2);
static_assert(offsetof(uf_field_header, range_km) == 4);
static_assert(offsetof(uf_field_header, range_adjust_m) == 6);
static_assert(offsetof(uf_field_header, gate_spacing_m) == 8);
static_assert(offsetof(uf_field_header, gate_count) == 10);
static_assert(offsetof(uf_field_header, sample_depth_m) == 12);
static_assert(offsetof(uf_field_header, h_beam_width) == 14);
static_assert(offsetof(uf_field_header, v_beam_width) == 16);
static_assert(offsetof(uf_field_header, bandwidth) == 18);
static_assert(offsetof(uf_field_header, polarization) == 20);
static_assert(offsetof(uf_field_header, wavelength) == 22);
static_assert(offsetof(uf_field_header, samples) == 24);
static_assert(offsetof(uf_field_header, threshold_name) == 26);
static_assert(offsetof(uf_field_header, threshold_value) == 28);
static_assert(offsetof(uf_field_header, threshold_scale) == 30);
static_assert(offsetof(uf_field_header, edit_code) == 32);
static_assert(offsetof(uf_field_header, prt_us) == 34);
static_assert(offsetof(uf_field_header, bits_per_gate) == 36);
static_assert(offsetof(uf_field_header, nyquist) == 38);
static_assert(offsetof(uf_field_header, velocity_flag) == 40);

// Conversions between file order and host order (each is its own inverse):
// every word swapped, text words kept in file order.
void uf_mandatory_swap(uf_mandatory_header* header);
void uf_optional_swap(uf_optional_header* header);
// The three leading words and the first `fields` entries (names kept).
void uf_data_header_swap(uf_data_header* header, int fields);
// The first `words` words (19 or 21), the two text words kept.
void uf_field_header_swap(uf_field_header* header, int words);

// A full four-digit year: a year below 1900 becomes year + 2000 when it is
// below 50, else year + 1900.
int uf_full_year(int year);

// The ray's date and time words as a time stamp with 0 milliseconds, marked
// UTC (UF times are UT).  The year goes through uf_full_year.
ymds_time uf_ray_time(const uf_mandatory_header& header);

// Byte offset of a 1-based word position (-1 for positions below 1).
inline constexpr long uf_position_offset(int position) { return position < 1 ? -1 : 2L * (position - 1); }

// ---------------------------------------------------------------------------
// Reading a framed UF file one record at a time.

// A whole UF file in memory, and the reading position.
struct uf_source {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t position;  // of the next record's length word
};

// One record as read: its bytes in file order.
struct uf_record {
    const uint8_t* bytes;  // inside the source
    int32_t length;        // bytes, from the leading length word
};

// Longest record accepted.
inline constexpr int32_t UF_RECORD_LIMIT = 1 << 20;

enum uf_read_result { UF_RECORD_OK = 1, UF_RECORD_END = 0, UF_RECORD_ERROR = -1 };

// Takes the next record: its leading length word, its bytes and its
// trailing length word (which may be missing at the end of the file).
// UF_RECORD_END at the end of the file; UF_RECORD_ERROR for a partial
// length word, a length outside 1 to UF_RECORD_LIMIT, or a record cut short
// by the end of the file.
uf_read_result uf_next_record(uf_source* source, uf_record* record);

// Copies `bytes` bytes at byte offset `offset` of the record; the part
// outside the record is zero-filled.  Returns false when any part was outside.
bool uf_record_copy(const uf_record& record, long offset, void* out, std::size_t bytes);

// Header readers in host order.  Each returns false when the header lies
// (partly) outside the record; the missing part reads as zeros.
bool uf_get_mandatory(const uf_record& record, uf_mandatory_header* header);
// The 28 bytes that immediately follow the mandatory header.
bool uf_get_optional(const uf_record& record, uf_optional_header* header);
// The data header at a 1-based position; *declared_fields receives the
// record's own field count before it is capped at UF_MAX_FIELDS.
bool uf_get_data_header(const uf_record& record, int position, uf_data_header* header, int* declared_fields);
// A field header of `words` words (19 or 21) at a 1-based position; the
// words not read are zero.
bool uf_get_field_header(const uf_record& record, int position, int words, uf_field_header* header);
// `count` signed data words at a 1-based position.
bool uf_get_field_data(const uf_record& record, int position, int count, int16_t* values);

// Words of a field header that can be read without running into its data:
// data position - header position when the data follow the header, else 19
// (and never more than 21).
int uf_field_header_words(int header_position, const uf_field_header& header);

// ---------------------------------------------------------------------------
// Writing.

// Writes one framed record: length, the bytes, length.  False on a write error.
bool uf_write_record(std::FILE* file, const void* bytes, int32_t length);

// ---------------------------------------------------------------------------
// Configuration.

// Reads a DATA line of the UF programs ("DATA name type scale offset") into
// *entry: the name cut to two characters, a known data-type short name, a
// scale that is a number other than 0 and an offset that is a number.
// eight_bit_only also refuses 16-bit types.  False (entry untouched) for a
// bad line.
bool uf_parse_data_mapping(int token_count, char* tokens[], bool eight_bit_only, uf_data_mapping* entry);
