// The Rainbow scan file: a text header of label lines (SOH first, each line
// ended by CR, sections separated by ETB, ETX last) followed by the ray
// data, 360 rays of R1 one-byte bins per sweep, sweep after sweep.  The
// reader records every problem in the header's flags; CheckRainbowHeader
// logs them and decides whether the file is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ymds_record.h"
#include "product/data_type_mask.h"
#include "rainbow_conf.h"

inline constexpr int RAINBOW_SWEEP_MAX = 20;
inline constexpr int RAINBOW_RAYS_PER_SWEEP = 360;  // rays of a sweep in the file
inline constexpr int RAINBOW_MAX_BINS = 6144;       // longest ray a raw product takes
inline constexpr int RAINBOW_LINE_LIMIT = 255;      // a label line this long is refused

inline constexpr uint8_t RAINBOW_SOH = 0x01;
inline constexpr uint8_t RAINBOW_ETX = 0x03;
inline constexpr uint8_t RAINBOW_CR = 0x0D;
inline constexpr uint8_t RAINBOW_ETB = 0x17;

// One W label.
struct rainbow_sweep {
    double fixed_angle;    // degrees
    double sector_start;   // degrees
    double sector_end;     // degrees
    double step;           // degrees between rays
    double antenna_speed;  // degrees per second
    ymds_time time;        // set by the program
    int32_t prf;           // Hz
    int32_t eighth;        // the eighth number, kept without use
    uint8_t pulse_width_code;
    uint8_t prf_ratio_code;
    uint8_t z_recorded;
    uint8_t v_recorded;
    uint8_t w_recorded;
    uint8_t d_recorded;
    uint8_t present;  // the W label was read
};

struct rainbow_scan_header {
    rainbow_sweep sweeps[RAINBOW_SWEEP_MAX];
    double latitude;
    double longitude;
    rainbow_site_entry site;  // matched by the program
    rainbow_task_entry task;
    data_type_mask expected_types;  // the types the first W label records
    int32_t file_length;
    int32_t etb_count;
    int32_t header_length;  // offset after the ETX; 0 = no ETX
    int32_t h3;
    char radar_id[16];
    int32_t n_value;   // 100 PPI, 101 RHI
    int32_t a9;        // sweeps; 1 without an A9 label
    float p3;          // range of the first bin, km
    float p4;
    float r2;          // bin step, km
    int32_t r1;        // bins per ray
    int32_t p6;        // samples
    int32_t p7;        // range averaging, 1..8
    int32_t p12;
    float zdr_lower;   // P1 fourth value, dB
    float zdr_upper;   // P2 fourth value, dB
    float p2_velocity; // P2 third value
    float p21;
    float p22;
    float p92;
    int32_t year, month, day;
    int32_t hour, minute, second;
    int32_t f9;        // Rainbow data-type code
    int32_t r8;
    ymds_time volume_time;  // filled by the program
    uint8_t scan_done;
    uint8_t soh_first;
    uint8_t extra_soh;
    uint8_t unknown_label;
    uint8_t runs_off_end;
    uint8_t too_long;
    uint8_t unknown_char;
    uint8_t p19;
    uint8_t p20;
    uint8_t data_type;  // from F9
    uint8_t syntax_error;
};

// Scans the header of the file's bytes.
void ScanRainbowHeader(const uint8_t* bytes, std::size_t length, rainbow_scan_header* header,
                       const rainbow_config& conf);

// Reads the label line at *position and hands it to its parser; moves the
// position past the line's CR.
void ParseRainbowLabel(const uint8_t* bytes, std::size_t length, std::size_t* position,
                       rainbow_scan_header* header, const rainbow_config& conf);

// The line at the start of bytes up to the next CR, at most 254 characters
// and a NUL into line (RAINBOW_LINE_LIMIT bytes).  Returns the length, or
// -1 when no CR comes before the end, -2 when the line is 255 characters or
// longer.
int CopyLabelLine(const uint8_t* bytes, std::size_t length, char* line);

// Ends the code at the first blank of line and returns the value text: the
// first non-blank character after the first colon behind that blank; null
// when there is no blank, no colon, or nothing but blanks after it.
char* SplitLabelLine(char* line);

// The label parsers: 0 when the label is good or not used, 1 for a syntax
// error.  line is the whole label line.
int ParseLabelA(char* line, rainbow_scan_header* header);
int ParseLabelF(char* line, rainbow_scan_header* header, const rainbow_config& conf);
int ParseLabelH(char* line, rainbow_scan_header* header);
int ParseLabelN(char* line, rainbow_scan_header* header);
int ParseLabelP(char* line, rainbow_scan_header* header, const rainbow_config& conf);
int ParseLabelR(char* line, rainbow_scan_header* header);
int ParseLabelW(char* line, rainbow_scan_header* header, const rainbow_config& conf);

// 0 when the file is acceptable, 1 after logging every problem found.
int CheckRainbowHeader(const rainbow_scan_header& header, const rainbow_config& conf);

// The system's data type of a Rainbow code: 0 V, 1 dBZ, 2 W, 3 dBT, 5 ZDR;
// any other code 34 (not convertible).
int RainbowTypeToDataType(int code);
