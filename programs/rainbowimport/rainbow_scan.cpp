/*
 * Reads the text header of a Rainbow scan file into a rainbow_scan_header and judges it.
 * ScanRainbowHeader handles the SOH, CR, ETB and ETX bytes itself and hands every other byte to
 * ParseRainbowLabel. That routine copies one CR-ended line, splits it into code and value, and
 * dispatches on the code's first letter to a ParseLabel routine that fills header fields. A bad
 * label only raises a flag, while framing faults end the scan. CheckRainbowHeader then logs every
 * problem in the finished header and returns 1 if there was any.
 */
#include "rainbow_scan.h"

#include <cstring>

#include "base/config_file.h"
#include "base/text.h"
#include "product/data_types.h"
#include "rainbow_log.h"

namespace {

// ParseRainbowLabel turns any LABEL_BAD into the header's syntax_error flag while the scan carries
// on.
constexpr int LABEL_OK = 0;
constexpr int LABEL_BAD = 1;
// Tokens past this count are ignored; the W label, the widest, uses at most 15.
constexpr int MAX_TOKENS = 32;

// The value text split at blanks into at most MAX_TOKENS tokens (the text
// is cut in place).  Returns the number of tokens.
int split_tokens(char* text, char* tokens[MAX_TOKENS]) {
    int n = 0;
    // SplitLabelLine gives null for a line without a value, so parsers that need a token see zero
    // and report the label bad.
    if (text == nullptr) return 0;
    char* p = text;
    // Blanks that end a token become terminators in place, so "12  3.5 " gives "12" and "3.5" and
    // no empty token.
    while (*p != '\0' && n < MAX_TOKENS) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        tokens[n++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
        if (*p != '\0') *p++ = '\0';
    }
    return n;
}

bool parse_int(const char* text, int32_t* value) {
    long v = 0;
    // Values outside 32 bits are refused rather than wrapped, which makes their label bad.
    if (!config_parse_int(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// The number after the label's letter; false when the rest of the code is
// not a plain decimal number.
bool label_number(const char* code, int* number) {
    const char* digits = code + 1;
    // At most four digits, so no overflow: "P012" gives 12, while "P", "P12345" and "Pa1" are
    // refused.
    if (*digits == '\0' || std::strlen(digits) > 4) return false;
    int n = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
    }
    *number = n;
    return true;
}

// The value tokens of a label line; the code is left at the line's start.
int value_tokens(char* line, char* tokens[MAX_TOKENS]) { return split_tokens(SplitLabelLine(line), tokens); }

}  // namespace

int RainbowTypeToDataType(int code) {
    // Codes 0, 1, 2, 3 and 5 have NIMB types; any other code, 4 included, gives 34, which
    // ParseLabelF rejects as not convertible.
    switch (code) {
        case 0: return DT_V;
        case 1: return DT_DBZ;
        case 2: return DT_W;
        case 3: return DT_DBT;
        case 5: return DT_ZDR;
        default: return 34;
    }
}

int CopyLabelLine(const uint8_t* bytes, std::size_t length, char* line) {
    std::size_t n = 0;
    while (n < length && bytes[n] != RAINBOW_CR) {
        // Checked before each byte is stored, so at most RAINBOW_LINE_LIMIT - 1 characters fit
        // beside the terminator; a longer line gives -2.
        if (n + 1 >= static_cast<std::size_t>(RAINBOW_LINE_LIMIT)) return -2;
        line[n] = static_cast<char>(bytes[n]);
        ++n;
    }
    if (n >= length) return -1;
    line[n] = '\0';
    return static_cast<int>(n);
}

char* SplitLabelLine(char* line) {
    // The first blank is cut even when null is returned, so the line then holds just the code: "R1
    // x: 250" leaves "R1" and returns "250".
    char* blank = std::strchr(line, ' ');
    if (blank == nullptr) return nullptr;
    *blank = '\0';
    char* colon = std::strchr(blank + 1, ':');
    if (colon == nullptr) return nullptr;
    char* value = colon + 1;
    while (*value == ' ') ++value;
    return *value == '\0' ? nullptr : value;
}

int ParseLabelA(char* line, rainbow_scan_header* header) {
    char* tokens[MAX_TOKENS];
    // value_tokens must come first, since it cuts the line down to the code compared here; other A
    // labels pass unread.
    const int n = value_tokens(line, tokens);
    if (std::strcmp(line, "A9") != 0) return LABEL_OK;
    return n >= 1 && parse_int(tokens[0], &header->a9) ? LABEL_OK : LABEL_BAD;
}

int ParseLabelH(char* line, rainbow_scan_header* header) {
    char* value = SplitLabelLine(line);
    if (std::strcmp(line, "H3") == 0) {
        char* tokens[MAX_TOKENS];
        const int n = split_tokens(value, tokens);
        return n >= 1 && parse_int(tokens[0], &header->h3) ? LABEL_OK : LABEL_BAD;
    }
    if (std::strcmp(line, "H8") == 0) {
        if (value == nullptr) return LABEL_BAD;
        // The whole value, blanks included, is kept: zero-filled and copied with one byte to
        // spare, so a long id is cut short but stays terminated.
        std::memset(header->radar_id, 0, sizeof header->radar_id);
        std::strncpy(header->radar_id, value, sizeof header->radar_id - 1);
    }
    return LABEL_OK;
}

int ParseLabelN(char* line, rainbow_scan_header* header) {
    char* tokens[MAX_TOKENS];
    const int n = value_tokens(line, tokens);
    // Every N label, whatever its number, stores its first value here, so a later one overwrites
    // an earlier one.
    return n >= 1 && parse_int(tokens[0], &header->n_value) ? LABEL_OK : LABEL_BAD;
}

int ParseLabelP(char* line, rainbow_scan_header* header, const rainbow_config& conf) {
    char* tokens[MAX_TOKENS];
    const int n = value_tokens(line, tokens);
    int number = 0;
    // P codes that are not a plain number, like the unlisted numbers below, are passed over.
    if (!label_number(line, &number)) return LABEL_OK;
    float unused = 0;
    int32_t value = 0;
    switch (number) {
        case 1:
        case 2: {
            // The third value is P2's velocity; P1's is only checked to parse. Unless ZDR support
            // is off, a fourth value is the ZDR lower bound (P1) or upper bound (P2): "P2 x: a b
            // 12.5 8" sets 12.5 and 8.
            if (n < 3 || !config_parse_float(tokens[2], number == 2 ? &header->p2_velocity : &unused)) return LABEL_BAD;
            if (conf.no_zdr_support) return LABEL_OK;
            if (n < 4) {
                LogMessage(&conf, number == 1 ? "P1 Error, try NO_ZDR_SUPPORT in rainbowimport.conf\n"
                                              : "P2 Error, try NO_ZDR_SUPPORT in rainbowimport.conf\n");
                return LABEL_BAD;
            }
            return config_parse_float(tokens[3], number == 1 ? &header->zdr_lower : &header->zdr_upper) ? LABEL_OK
                                                                                               : LABEL_BAD;
        }
        case 3: return n >= 1 && config_parse_float(tokens[0], &header->p3) ? LABEL_OK : LABEL_BAD;
        case 4: return n >= 1 && config_parse_float(tokens[0], &header->p4) ? LABEL_OK : LABEL_BAD;
        case 6: return n >= 1 && parse_int(tokens[0], &header->p6) ? LABEL_OK : LABEL_BAD;
        case 7:
            if (n < 1 || !parse_int(tokens[0], &value)) return LABEL_BAD;
            // Clamped to 1..8, so 0 becomes 1 and 12 becomes 8; the bin divisions rely on it being
            // at least 1.
            header->p7 = value < 1 ? 1 : value > 8 ? 8 : value;
            return LABEL_OK;
        case 12: return n >= 1 && parse_int(tokens[0], &header->p12) ? LABEL_OK : LABEL_BAD;
        case 19:
        case 20:
            if (n < 1 || !parse_int(tokens[0], &value)) return LABEL_BAD;
            (number == 19 ? header->p19 : header->p20) = value != 0;
            return LABEL_OK;
        case 21: return n >= 1 && config_parse_float(tokens[0], &header->p21) ? LABEL_OK : LABEL_BAD;
        case 22: return n >= 1 && config_parse_float(tokens[0], &header->p22) ? LABEL_OK : LABEL_BAD;
        case 92: return n >= 1 && config_parse_float(tokens[0], &header->p92) ? LABEL_OK : LABEL_BAD;
        default: return LABEL_OK;
    }
}

int ParseLabelR(char* line, rainbow_scan_header* header) {
    char* tokens[MAX_TOKENS];
    const int n = value_tokens(line, tokens);
    if (std::strcmp(line, "R1") == 0) return n >= 1 && parse_int(tokens[0], &header->r1) ? LABEL_OK : LABEL_BAD;
    if (std::strcmp(line, "R2") == 0) return n >= 1 && config_parse_float(tokens[0], &header->r2) ? LABEL_OK : LABEL_BAD;
    if (std::strcmp(line, "R8") == 0) return n >= 1 && parse_int(tokens[0], &header->r8) ? LABEL_OK : LABEL_BAD;
    return LABEL_OK;
}

int ParseLabelF(char* line, rainbow_scan_header* header, const rainbow_config& conf) {
    char* tokens[MAX_TOKENS];
    const int n = value_tokens(line, tokens);
    if (std::strcmp(line, "F4") == 0) {
        double first = 0, second = 0;
        if (n < 2 || !config_parse_real(tokens[0], &first) || !config_parse_real(tokens[1], &second))
            return LABEL_BAD;
        // The configuration says which value is the latitude; fields change only after both pass,
        // so a bad F4 keeps any earlier position.
        const double latitude = conf.latitude_first ? first : second;
        const double longitude = conf.latitude_first ? second : first;
        if (latitude < -90 || latitude > 90 || longitude < -180 || longitude > 180) return LABEL_BAD;
        header->latitude = latitude;
        header->longitude = longitude;
        return LABEL_OK;
    }
    if (std::strcmp(line, "F5") == 0) {
        int32_t day = 0, month = 0, year = 0;
        if (n < 3 || !parse_int(tokens[0], &day) || !parse_int(tokens[1], &month) || !parse_int(tokens[2], &year))
            return LABEL_BAD;
        // 5 gives 2005, 99 gives 1999 and 120 gives 2020; four-digit years stand.
        if (year <= 69)
            year += 2000;
        else if (year <= 999)
            year += 1900;
        if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1970 || year > 3000) return LABEL_BAD;
        header->day = day;
        header->month = month;
        header->year = year;
        return LABEL_OK;
    }
    if (std::strcmp(line, "F6") == 0) {
        int32_t second = 0, minute = 0, hour = 0;
        if (n < 3 || !parse_int(tokens[0], &second) || !parse_int(tokens[1], &minute) ||
            !parse_int(tokens[2], &hour))
            return LABEL_BAD;
        // Seconds may reach 60 for a leap second; the values come as second, minute, hour.
        if (second < 0 || second > 60 || minute < 0 || minute > 59 || hour < 0 || hour > 23) return LABEL_BAD;
        header->second = second;
        header->minute = minute;
        header->hour = hour;
        return LABEL_OK;
    }
    if (std::strcmp(line, "F9") == 0) {
        if (n < 1 || !parse_int(tokens[0], &header->f9)) return LABEL_BAD;
        const int type = RainbowTypeToDataType(header->f9);
        // Stored before the checks below, so it is set even when the label is rejected.
        header->data_type = static_cast<uint8_t>(type);
        if (type == DT_ZDR && conf.no_zdr_support) {
            LogMessage(&conf, "ERROR, File contains ZDR, consider removing NO_ZDR_SUPPORT from rainbowimport.conf.\n");
            return LABEL_BAD;
        }
        if (type == 34) {
            LogFormat(&conf, "ERROR, Rainbow Data type %d (F9) does not convert to NIMB.\n", header->f9);
            return LABEL_BAD;
        }
    }
    return LABEL_OK;
}

int ParseLabelW(char* line, rainbow_scan_header* header, const rainbow_config& conf) {
    char* tokens[MAX_TOKENS];
    const int n = value_tokens(line, tokens);
    int number = 0;
    // A code that would index past the sweep table, or fewer than 14 values, makes the label bad
    // and stores no sweep.
    if (!label_number(line, &number) || number < 1 || number > RAINBOW_SWEEP_MAX) return LABEL_BAD;
    if (n < 14) return LABEL_BAD;
    rainbow_sweep sweep{};
    int32_t ints[10] = {};
    if (!config_parse_real(tokens[0], &sweep.fixed_angle) || !config_parse_real(tokens[1], &sweep.sector_start) ||
        !config_parse_real(tokens[2], &sweep.sector_end) || !config_parse_real(tokens[3], &sweep.step) ||
        !config_parse_real(tokens[4], &sweep.antenna_speed))
        return LABEL_BAD;
    // Tokens 6 to 15 (those present) are integers.
    for (int i = 5; i < n && i < 15; ++i)
        if (!parse_int(tokens[i], &ints[i - 5])) return LABEL_BAD;
    sweep.pulse_width_code = static_cast<uint8_t>(ints[0]);
    sweep.prf = ints[1];
    sweep.eighth = ints[2];
    // Integers count from the sixth value. With 15 or more values, or ZDR support off, integers 4
    // to 6 are the Z, V and W flags, 7 the PRF ratio code and 10 the ZDR flag (read only with ZDR
    // support). A 14-value line with ZDR support has no Z flag: V, W and ratio are integers 4 to 6
    // and the ZDR flag is integer 9, the last value.
    const bool full_form = n >= 15 || conf.no_zdr_support;
    if (full_form) {
        sweep.z_recorded = ints[3] != 0;
        sweep.v_recorded = ints[4] != 0;
        sweep.w_recorded = ints[5] != 0;
        sweep.prf_ratio_code = static_cast<uint8_t>(ints[6]);
        if (n >= 15 && !conf.no_zdr_support) sweep.d_recorded = ints[9] != 0;
    } else {
        sweep.v_recorded = ints[3] != 0;
        sweep.w_recorded = ints[4] != 0;
        sweep.prf_ratio_code = static_cast<uint8_t>(ints[5]);
        sweep.d_recorded = ints[8] != 0;
    }
    sweep.present = 1;
    // A repeated W number replaces the earlier sweep; present feeds CheckRainbowHeader's missing-W
    // check.
    header->sweeps[number - 1] = sweep;
    return LABEL_OK;
}

void ParseRainbowLabel(const uint8_t* bytes, std::size_t length, std::size_t* position,
                       rainbow_scan_header* header, const rainbow_config& conf) {
    char line[RAINBOW_LINE_LIMIT];
    const int got = CopyLabelLine(bytes + *position, length - *position, line);
    // A line that runs off the end or is too long stops the scan where it is, without advancing.
    if (got == -1) {
        header->runs_off_end = 1;
        header->scan_done = 1;
        return;
    }
    if (got == -2) {
        header->too_long = 1;
        header->scan_done = 1;
        return;
    }
    *position += static_cast<std::size_t>(got) + 1;
    int result = LABEL_OK;
    // The code's first letter picks the parser; "#" and "X" lines are skipped, and any other
    // letter stops the scan with the character kept for the report.
    switch (line[0]) {
        case '#':
        case 'X': break;
        case 'A': result = ParseLabelA(line, header); break;
        case 'F': result = ParseLabelF(line, header, conf); break;
        case 'H': result = ParseLabelH(line, header); break;
        case 'N': result = ParseLabelN(line, header); break;
        case 'P': result = ParseLabelP(line, header, conf); break;
        case 'R': result = ParseLabelR(line, header); break;
        case 'W': result = ParseLabelW(line, header, conf); break;
        default:
            header->unknown_label = 1;
            header->unknown_char = static_cast<uint8_t>(line[0]);
            header->scan_done = 1;
            return;
    }
    // A bad label does not stop the scan, so the remaining labels are still read.
    if (result != LABEL_OK) header->syntax_error = 1;
}

void ScanRainbowHeader(const uint8_t* bytes, std::size_t length, rainbow_scan_header* header,
                       const rainbow_config& conf) {
    std::memset(header, 0, sizeof *header);
    header->file_length = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    header->a9 = 1;
    header->p7 = 1;  // no P7 label: no range averaging (the bin divisions need it)
    std::size_t position = 0;
    while (!header->scan_done && position < length) {
        switch (bytes[position]) {
            case RAINBOW_SOH:
                (position == 0 ? header->soh_first : header->extra_soh) = 1;
                ++position;
                break;
            case RAINBOW_ETX:
                // Counts the ETX itself: one at offset 500 gives 501, where the sweep data begins.
                header->header_length = static_cast<int32_t>(position + 1);
                header->scan_done = 1;
                break;
            case RAINBOW_CR: ++position; break;
            case RAINBOW_ETB:
                // A third ETB ends the scan; CheckRainbowHeader wants exactly two.
                if (++header->etb_count == 3) header->scan_done = 1;
                ++position;
                break;
            default: ParseRainbowLabel(bytes, length, &position, header, conf); break;
        }
    }
}

int CheckRainbowHeader(const rainbow_scan_header& h, const rainbow_config& conf) {
    // Every problem is logged before returning, so one run lists all of a file's faults; the
    // result is 1 when any was found.
    int bad = 0;
    const auto problem = [&](const char* text) {
        LogMessage(&conf, text);
        bad = 1;
    };
    if (!h.soh_first) problem("WARNING: Not Rainbow scan file, first char not SOH.\n");
    if (h.extra_soh) problem("WARNING: Not Rainbow scan file, extra SOH.\n");
    if (h.header_length == 0) problem("WARNING: Not Rainbow scan file, no ETX.\n");
    if (h.etb_count != 2) {
        LogFormat(&conf, "WARNING: Not Rainbow scan file, ETB count:%d.\n", h.etb_count);
        bad = 1;
    }
    if (h.unknown_label) {
        if (h.unknown_char >= 0x20 && h.unknown_char < 0x7F)
            LogFormat(&conf, "WARNING: Not Rainbow scan file, unknown label '%c'.\n", h.unknown_char);
        else
            LogFormat(&conf, "WARNING: Not Rainbow scan file, unknown label 0%o.\n", h.unknown_char);
        bad = 1;
    }
    if (h.runs_off_end) problem("WARNING: Not Rainbow scan file, label goes off the end.\n");
    if (h.too_long) problem("WARNING: Not Rainbow scan file, label too long.\n");
    if (h.syntax_error) problem("WARNING: Syntax error in header, see Lumacheck for details.\n");
    // The sweep count indexes the W labels and the task's sweep tables, and
    // the bin count must fit a raw product's ray.
    const bool sweeps_ok = h.a9 >= 1 && h.a9 <= RAINBOW_SWEEP_MAX;
    if (!sweeps_ok) {
        LogFormat(&conf, "WARNING: Number of sweeps %d (A9) not in 1 to %d.\n", h.a9, RAINBOW_SWEEP_MAX);
        bad = 1;
    }
    if (h.r1 < 1 || h.r1 > RAINBOW_MAX_BINS) {
        LogFormat(&conf, "WARNING: Bins per ray %d (R1) not in 1 to %d.\n", h.r1, RAINBOW_MAX_BINS);
        bad = 1;
    }
    // A9 and R1 are not known to be in range here: A9 x R1 fits 64 bits, but
    // the rays and the header may carry it past them, and a length that
    // cannot be represented matches no file.
    int64_t expected = 0;
    // Header plus one byte per bin of every ray: a 1000-byte header with A9 2 and R1 250 needs
    // 1000 + 500 x RAINBOW_RAYS_PER_SWEEP bytes.
    const bool representable =
        !__builtin_mul_overflow(static_cast<int64_t>(h.a9) * h.r1, int64_t{RAINBOW_RAYS_PER_SWEEP}, &expected) &&
        !__builtin_add_overflow(expected, int64_t{h.header_length}, &expected);
    if (!representable || static_cast<int64_t>(h.file_length) != expected) {
        LogFormat(&conf, "WARNING: File size of %d does not match %d header plus %d sweeps of %d bins.\n", h.file_length,
                  h.header_length, h.a9, h.r1);
        bad = 1;
    }
    if (sweeps_ok) {
        for (int s = 0; s < h.a9; ++s) {
            if (!h.sweeps[s].present) {
                LogFormat(&conf, "WARNING: No W%d label for sweep %d.\n", s + 1, s + 1);
                bad = 1;
            }
        }
        const rainbow_sweep& first = h.sweeps[0];
        for (int s = 1; s < h.a9; ++s) {
            const rainbow_sweep& w = h.sweeps[s];
            // Missing sweeps were reported above; each later sweep is compared with the first by
            // exact equality, and every difference logs its own line.
            if (!w.present || !first.present) continue;
            if (w.prf != first.prf) problem("WARNING: PRF changes between sweeps.\n");
            if (w.sector_start != first.sector_start) problem("WARNING: Sector start changes between sweeps.\n");
            if (w.sector_end != first.sector_end) problem("WARNING: Sector end changes between sweeps.\n");
            if (w.step != first.step) problem("WARNING: Sector step changes between sweeps.\n");
        }
    }
    return bad;
}
