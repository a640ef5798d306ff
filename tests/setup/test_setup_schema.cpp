// The whole setup schema: the generated tables against a transcription of
// our own, every structure through the passes, and the walking rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "setup/setup_files.h"
#include "setup/setup_schema.h"
#include "setup/setup_structs.h"
#include "setup_test_tools.h"

using namespace setup_test;

namespace {

// Searches the built-in schema by name and returns null when no structure has that name.
const setup_structure* find_structure(const char* name) {
    const setup_schema_table* t = setup_builtin_schema();
    for (int k = 0; k < t->count; ++k) {
        if (std::strcmp(t->structures[k].name, name) == 0) return &t->structures[k];
    }
    return nullptr;
}

// A zeroed, suitably aligned record of a structure of the schema.
struct record {
    std::string name;
    // Storage is kept in 64-bit words so the record is 8-byte aligned. size / 8 + 1 words always
    // covers size bytes: size 20 gives 3 words (24 bytes), and size 16 also gives 3 words. An
    // unknown name gets a single word.
    std::vector<uint64_t> words;
    explicit record(const char* structure) : name(structure) {
        const setup_structure* s = find_structure(structure);
        words.assign(s == nullptr ? 1 : s->size / 8 + 1, 0);
    }
    void* data() { return words.data(); }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(words.data()); }
    status_code pass(int mode) { return setup_process(name.c_str(), data(), mode, nullptr); }
    // Returns what the pass prints in the given mode, and stores the pass's status in *st when st
    // is given.
    std::string text(int mode, status_code* st = nullptr) {
        return pass_text(name.c_str(), data(), mode, st, setup_process);
    }
    // Parses lines in the given mode straight into the record.
    status_code read(int mode, const std::string& lines) {
        return read_text(name.c_str(), data(), mode, lines, setup_process);
    }
    // Cleared and defaulted twice: the second pass fills the union members
    // that the first one selected.
    static record defaulted(const char* structure) {
        record r(structure);
        // EXPECT records a failed pass but still returns the record, so the caller's checks go on
        // and report the details.
        EXPECT_EQ(r.pass(LIM_DEFAULT), STATUS_OK);
        EXPECT_EQ(r.pass(LIM_DEFAULT), STATUS_OK);
        return r;
    }
};

// memcpy reads from offsets that may not be aligned for the type. A double holds every value of
// these types exactly. Strings and members give 0.
double load(setup_kind kind, const unsigned char* at) {
    switch (kind) {
    case SETUP_UINT8: return *at;
    case SETUP_INT8: { int8_t v; std::memcpy(&v, at, 1); return v; }
    case SETUP_UINT16: { uint16_t v; std::memcpy(&v, at, 2); return v; }
    case SETUP_INT16: { int16_t v; std::memcpy(&v, at, 2); return v; }
    case SETUP_UINT32: { uint32_t v; std::memcpy(&v, at, 4); return v; }
    case SETUP_INT32: { int32_t v; std::memcpy(&v, at, 4); return v; }
    case SETUP_FLOAT32: { float v; std::memcpy(&v, at, 4); return v; }
    default: return 0;
    }
}

// Conversions from double to integer are only defined for values that fit the type, so callers
// store only values inside the field's own range.
void store(setup_kind kind, unsigned char* at, double value) {
    switch (kind) {
    case SETUP_UINT8: *at = static_cast<uint8_t>(value); break;
    case SETUP_INT8: { const int8_t v = static_cast<int8_t>(value); std::memcpy(at, &v, 1); break; }
    case SETUP_UINT16: { const uint16_t v = static_cast<uint16_t>(value); std::memcpy(at, &v, 2); break; }
    case SETUP_INT16: { const int16_t v = static_cast<int16_t>(value); std::memcpy(at, &v, 2); break; }
    case SETUP_UINT32: { const uint32_t v = static_cast<uint32_t>(value); std::memcpy(at, &v, 4); break; }
    case SETUP_INT32: { const int32_t v = static_cast<int32_t>(value); std::memcpy(at, &v, 4); break; }
    case SETUP_FLOAT32: { const float v = static_cast<float>(value); std::memcpy(at, &v, 4); break; }
    default: break;
    }
}

// Whether a row applies with the record's current values (unions and
// conditions); aliases never hold storage of their own.
bool row_applies(const setup_structure* s, const setup_field& f, const unsigned char* base) {
    // An alias is skipped because it has no storage of its own. Only rows with the WHEN rule
    // depend on a selector.
    if (f.rule == SETUP_WALK_ALIAS) return false;
    if (f.rule != SETUP_WALK_WHEN) return true;
    const setup_field& selector = s->fields[f.rule_field];
    const double v = load(selector.kind, base + selector.offset);
    // The selector's value picks a bit of rule_values: a value of 3 applies the row when bit 3 is
    // set. Values below 0 or from 64 up never apply, so the shift stays within range.
    return v >= 0 && v < 64 && ((f.rule_values >> static_cast<int>(v)) & 1u) != 0;
}

template <typename Visit>
void each_element(const setup_field& f, unsigned char* base, Visit visit) {
    // A dimension of 0 means a single element. Two dimensions are walked row by row at steps of
    // element_size: dims 2 and 32 give 64 elements.
    const int rows = f.dim1 == 0 ? 1 : f.dim1;
    const int columns = f.dim2 == 0 ? 1 : f.dim2;
    for (int k = 0; k < rows * columns; ++k) visit(base + f.offset + static_cast<std::size_t>(k) * f.element_size);
}

// Seeded random values in every field's range; printable texts (quotes and
// backslashes included), some of them full width.
void fill_random(const setup_structure* s, unsigned char* base, std::mt19937& rng) {
    // Whether a row applies is judged from the record as it stands at that moment, so a selector
    // filled earlier in field order decides which of the later rows get values.
    for (int r = 0; r < s->field_count; ++r) {
        const setup_field& f = s->fields[r];
        if (!row_applies(s, f, base)) continue;
        each_element(f, base, [&](unsigned char* at) {
            if (f.kind == SETUP_MEMBER) {
                fill_random(find_structure(f.member), at, rng);
            } else if (f.kind == SETUP_STRING) {
                std::memset(at, 0, f.width);
                // Lengths run from 0 to the full width. A text of full width has no NUL inside the
                // field, so reading and printing such texts is tested at the edge. Characters are
                // printable ASCII, from 32 to 126.
                const int length = std::uniform_int_distribution<int>(0, f.width)(rng);
                for (int k = 0; k < length; ++k) at[k] = static_cast<unsigned char>(std::uniform_int_distribution<int>(32, 126)(rng));
            } else if (f.kind == SETUP_FLOAT32) {
                float v = static_cast<float>(std::uniform_real_distribution<double>(f.minimum, f.maximum)(rng));
                // Rounding the drawn double to float can land just outside a limit that float
                // cannot represent exactly. Stepping one float toward the inside keeps the value
                // within range.
                if (v > f.maximum) v = std::nextafter(v, -1e30f);
                if (v < f.minimum) v = std::nextafter(v, 1e30f);
                store(f.kind, at, v);
            } else {
                // Rounding the minimum up and the maximum down gives the integer range, for
                // example -1 to 360 for a field with those limits.
                const auto low = static_cast<int64_t>(std::ceil(f.minimum));
                const auto high = static_cast<int64_t>(std::floor(f.maximum));
                store(f.kind, at, static_cast<double>(std::uniform_int_distribution<int64_t>(low, high)(rng)));
            }
        });
    }
}

// The first field (full name) whose bytes differ, "" when none: only the
// bytes the schema describes, through the rows that apply to a.
std::string first_difference(const setup_structure* s, unsigned char* a, unsigned char* b, const std::string& prefix) {
    // A result looks like "color_setup.dtype#3.scales#0.sname#0". Padding and rows that do not
    // apply to a are never compared, so unfilled union bytes in b cannot show up as a difference.
    for (int r = 0; r < s->field_count; ++r) {
        const setup_field& f = s->fields[r];
        if (!row_applies(s, f, a)) continue;
        const int count = (f.dim1 == 0 ? 1 : f.dim1) * (f.dim2 == 0 ? 1 : f.dim2);
        for (int k = 0; k < count; ++k) {
            const std::size_t at = f.offset + static_cast<std::size_t>(k) * f.element_size;
            const std::string name = prefix + "." + f.name + "#" + std::to_string(k);
            if (f.kind == SETUP_MEMBER) {
                const std::string d = first_difference(find_structure(f.member), a + at, b + at, name);
                if (!d.empty()) return d;
            } else if (std::memcmp(a + at, b + at, f.element_size) != 0) {
                return name;
            }
        }
    }
    return "";
}

// Whether any row of the structure or its members depends on a selector.
bool holds_choice(const setup_structure* s) {
    // The search recurses through member structures, so a choice nested anywhere below s counts.
    for (int r = 0; r < s->field_count; ++r) {
        if (s->fields[r].rule == SETUP_WALK_WHEN) return true;
        if (s->fields[r].kind == SETUP_MEMBER && holds_choice(find_structure(s->fields[r].member))) return true;
    }
    return false;
}

std::vector<const setup_structure*> every_structure() {
    const setup_schema_table* t = setup_builtin_schema();
    std::vector<const setup_structure*> all;
    for (int k = 0; k < t->count; ++k) all.push_back(&t->structures[k]);
    return all;
}

TEST(SetupSchema, CountsOfTheTables) {
    int numeric = 0, text = 0, members = 0, aliases = 0, restricted = 0, hidden = 0;
    for (const setup_structure* s : every_structure()) {
        for (int r = 0; r < s->field_count; ++r) {
            const setup_field& f = s->fields[r];
            // Aliases are counted on their own whatever their kind, so numeric + text covers only
            // rows with storage of their own.
            if (f.rule == SETUP_WALK_ALIAS) {
                ++aliases;
            } else if (f.kind == SETUP_MEMBER) {
                ++members;
            } else if (f.kind == SETUP_STRING) {
                ++text;
            } else {
                ++numeric;
            }
            if ((f.flags & LIM_FLAG_RESTRICTED) != 0) {
                ++restricted;
                // Only misc_setup may hold restricted fields, which LIM_READ_RESTRICTED accepts.
                EXPECT_STREQ(s->name, "misc_setup") << f.name;
            }
            if ((f.flags & LIM_FLAG_HIDDEN) != 0) ++hidden;
        }
    }
    EXPECT_EQ(every_structure().size(), 45u);
    EXPECT_EQ(numeric + text, 390);
    EXPECT_EQ(numeric, 335);
    EXPECT_EQ(text, 55);
    EXPECT_EQ(members, 84);
    EXPECT_EQ(aliases, 10);
    EXPECT_EQ(restricted, 31);
    EXPECT_EQ(hidden, 2);
}

// Typed from the structure tables, field by field; not taken from the
// generator's input.  occurrence picks among rows of one name.
struct transcribed {
    const char* structure;
    const char* name;
    // Counts from zero among rows of the same name: network_device iheight with occurrence 1 is
    // the second row named iheight.
    int occurrence;
    setup_kind kind;
    int width_or_dim;  // strings: width; arrays: dim1; else 0
    double minimum, maximum, default_value;
    const char* default_text;
    uint32_t flags;
};

TEST(SetupSchema, AgreesWithAnIndependentTranscription) {
    constexpr setup_kind U8 = SETUP_UINT8, I8 = SETUP_INT8, U16 = SETUP_UINT16, I16 = SETUP_INT16,
                         U32 = SETUP_UINT32, I32 = SETUP_INT32, F32 = SETUP_FLOAT32, STR = SETUP_STRING,
                         MEM = SETUP_MEMBER;
    const transcribed table[] = {
        {"nimb_setup", "Web", 0, MEM, 0, 0, 0, 0, nullptr, 0},
        {"link_setup", "ilink_map[idim1]", 0, U8, 16, 0, 16, 0, nullptr, 0},
        {"special_link", "centroid", 0, U8, 0, 0, 16, 0, nullptr, 0},
        {"misc_setup", "ikbytes_ingest", 0, I32, 0, 1000, 100000000, 100000, nullptr, 0},
        {"misc_setup", "fzr_exp", 0, F32, 0, 0.1, 10, 1.6, nullptr, 1},
        {"misc_setup", "iext_header", 0, I16, 0, -1, 1, 0, nullptr, 0},
        {"misc_setup", "inoise_az", 0, I16, 0, -1, 360, -1, nullptr, 1},
        {"misc_setup", "isyn_mode", 0, I8, 0, 0, 2, 2, nullptr, 0},
        {"misc_setup", "ipri_ingfio", 0, I16, 0, -20, 20, -8, nullptr, 0},
        {"misc_setup", "iprod_priorities[idim1]", 0, U8, 34, 0, 100, 50, nullptr, 0},
        {"misc_setup", "fAttnConstant", 0, F32, 0, 0, 0.01, 0.000112, nullptr, 1},
        {"misc_setup", "ingsim_v0", 0, I8, 0, -125, 125, -10, nullptr, 0},
        {"misc_setup", "ifallspd_melts[idim1]", 0, I8, 12, -40, 100, 0, nullptr, 1},
        {"misc_setup", "iWindowStaleTime", 0, U16, 0, 6, 3600, 600, nullptr, 0},
        {"misc_setup", "sStatusSiteCode", 0, STR, 4, 0, 0, 0, "", 0},
        {"misc_setup", "iProductBusyTime", 0, U16, 0, 0, 3600, 0, nullptr, 1},
        {"protect_setup", "protected_regions", 0, MEM, 32, 0, 0, 0, nullptr, 0},
        {"one_protected_region", "ixsize", 0, I32, 0, 0, 50000000, 100000, nullptr, 0},
        {"one_protected_region", "sname", 0, STR, 12, 0, 0, 0, "", 0},
        {"device_setup", "idevcount", 0, I32, 0, 0, 24, 0, nullptr, 0},
        {"device_def", "idev_type", 0, U8, 0, 2, 9, 3, nullptr, 0},
        {"device_def", "iunit_num", 0, I8, 0, 1, 24, 1, nullptr, 0},
        {"printer_device", "iwidth", 0, I16, 0, 0, 1500, 880, nullptr, 0},
        {"window_device", "iheight", 0, I16, 0, 240, 1100, 480, nullptr, 0},
        {"network_device", "iCompress", 0, U8, 0, 0, 3, 2, nullptr, 0},
        {"network_device", "iheight", 1, I16, 0, 16, 320, 160, nullptr, 0},
        {"network_device", "iwidth", 2, I16, 0, 16, 1500, 640, nullptr, 0},
        {"network_device", "itcpip_port", 0, U32, 0, 5001, 65535, 30725, nullptr, 0},
        {"network_device", "sPassword", 0, STR, 16, 0, 0, 0, "", 2},
        {"network_device", "sUserName", 1, STR, 16, 0, 0, 0, "operator", 0},
        {"network_device", "sdirectory", 0, STR, 81, 0, 0, 0, "", 0},
        {"link_device", "iwidth", 0, I16, 0, 16, 256, 128, nullptr, 0},
        {"archive_device", "isub_type", 0, U8, 0, 1, 4, 1, nullptr, 0},
        {"tape_device", "sdevice", 0, STR, 24, 0, 0, 0, "", 0},
        {"mo_device", "iFsType", 0, U8, 0, 0, 1, 0, nullptr, 0},
        {"lda_device", "sDirectory", 0, STR, 81, 0, 0, 0, "", 0},
        {"dvd_device", "iBufSize", 0, U32, 0, 10, 500, 50, nullptr, 0},
        {"site_setup", "isite_number", 0, I32, 0, -100000, 100000, 0, nullptr, 0},
        {"site_setup", "imax_clients", 0, I32, 0, 1, 30, 3, nullptr, 0},
        {"site_list", "site_name16", 0, STR, 20, 0, 0, 0, "", 0},
        {"site_list", "site_name3", 0, STR, 4, 0, 0, 0, "", 0},
        {"input_setup", "iInputCount", 0, U32, 0, 0, 16, 0, nullptr, 0},
        {"one_input_setup", "iSocketPort", 0, U16, 0, 5001, 65535, 30750, nullptr, 0},
        {"one_input_setup", "iCommandLineSyntax", 0, U8, 0, 0, 1, 1, nullptr, 0},
        {"web_setup", "iClientCount", 0, U32, 0, 1, 100, 10, nullptr, 0},
        {"web_setup", "lUserLoginRequired", 0, U8, 0, 0, 1, 0, nullptr, 0},
        {"one_web_user", "sHost", 0, STR, 16, 0, 0, 0, "*", 0},
        {"one_web_user", "sPassword", 0, STR, 16, 0, 0, 0, "", 2},
        {"ant_manual_setup", "sAntExportHost", 0, STR, 40, 0, 0, 0, "localhost", 0},
        {"ant_manual_setup", "ielmin", 0, I16, 0, -7281, 7281, -910, nullptr, 0},
        {"ant_manual_setup", "ielmax", 0, U16, 0, 0, 40049, 17294, nullptr, 0},
        {"ant_manual_setup", "ilon", 0, U32, 0, 0, 4294967295.0, 0, nullptr, 0},
        {"ant_manual_setup", "isiggen_min", 0, I32, 0, -200, 0, -100, nullptr, 0},
        {"ant_manual_setup", "schannel2", 0, STR, 160, 0, 0, 0, "", 0},
        {"ant_manual_setup", "sNetInterface1", 0, STR, 16, 0, 0, 0, "eth0", 0},
        {"ant_manual_setup", "iBaudRate2", 0, I32, 0, 75, 115200, 9600, nullptr, 0},
        {"ant_manual_setup", "sreport_mode[idim1]", 0, STR, 16, 0, 0, 0, "", 0},
        {"ant_manual_setup", "freport_mode_delay", 0, F32, 0, 0, 20, 1, nullptr, 0},
        {"kcu_bit_def", "lhigh", 0, U8, 0, 0, 1, 1, nullptr, 0},
        {"kcu_status_def", "lCritical", 0, U8, 0, 0, 1, 0, nullptr, 0},
        {"dsp_manual_setup", "itype", 0, U8, 0, 5, 8, 8, nullptr, 0},
        {"dsp_manual_setup", "iPortNumber", 0, U32, 0, 5001, 65535, 30740, nullptr, 0},
        {"dsp_manual_setup", "imaxprf[idim1]", 0, I32, 4, 50, 20000, 20000, nullptr, 0},
        {"dsp_manual_setup", "itestloss", 0, I16, 0, -1000, 1000, 0, nullptr, 0},
        {"dsp_manual_setup", "izdr_bias", 0, I16, 0, -320, 320, 0, nullptr, 0},
        {"dsp_manual_setup", "imask_res", 0, I32, 0, 2500, 62500, 0, nullptr, 0},
        {"dsp_manual_setup", "iaqclock", 0, I32, 0, 5000000, 40000000, 14390000, nullptr, 0},
        {"dsp_manual_setup", "fSimClutterWidth", 0, F32, 0, 0, 10, 0.01, nullptr, 0},
        {"dsp_losses_setup", "iTestLoss", 0, I16, 0, -1000, 1000, 0, nullptr, 0},
        {"customTrig", "iPeriods[idim1]", 0, I32, 64, 10000, 100000000, 1000000, nullptr, 0},
        {"dsp_refl_cal", "sCurrentSiggenId", 0, STR, 40, 0, 0, 0, "", 0},
        {"dsp_cal", "Vert", 0, MEM, 0, 0, 0, 0, nullptr, 0},
        {"dsp_cal_polar", "PW", 0, MEM, 4, 0, 0, 0, nullptr, 0},
        {"dsp_cal_pw", "fDsq6Slope", 0, F32, 0, 0.1, 10, 0.35, nullptr, 0},
        {"dsp_cal_pw", "fZCal", 0, F32, 0, -100, 50, -30, nullptr, 0},
        {"dsp_agc_cal", "iagctable[idim1]", 0, U16, 256, 0, 255, 0, nullptr, 0},
        {"dsp_agc_cal", "fiagc_hi", 0, F32, 0, -100, 100, 5, nullptr, 0},
        {"dsp_gain_cal", "fanalog_curve[idim1]", 0, F32, 101, -100, 100, 0, nullptr, 0},
        {"dsp_gain_cal", "idigital_flags[idim1]", 0, U16, 64, 0, 1, 1, nullptr, 0},
        {"rtdisp_setup", "irtd_max_bins", 0, I16, 0, 2, 3072, 500, nullptr, 0},
        {"rtdisp_setup", "irtd_port", 0, U32, 0, 5001, 65535, 0, nullptr, 0},
        {"rtdisp_channel_setup", "sXmtName", 0, STR, 20, 0, 0, 0, "rtd_v1_xmt", 0},
        {"rtdisp_channel_setup", "sBroadcastAddress", 0, STR, 20, 0, 0, 0, "192.168.255.255", 0},
        {"rtdisp_channel_setup", "iPortNum", 0, U32, 0, 5001, 65535, 30730, nullptr, 0},
        {"ymds_time", "imills", 0, U16, 0, 0, 2023, 0, nullptr, 0},
        {"ymds_time", "iyear", 0, U16, 0, 1900, 2100, 2000, nullptr, 0},
        {"color_setup", "sVersion", 0, STR, 8, 0, 0, 0, "8.08", 0},
        {"colormap_setup", "colormap", 0, MEM, 2, 0, 0, 0, nullptr, 0},
        {"special_colors", "RangeRings", 0, MEM, 0, 0, 0, 0, nullptr, 0},
        {"color_def", "igreen", 0, U8, 0, 0, 255, 0, nullptr, 0},
        {"colorset_setup", "icolors[idim1]", 0, U16, 16, 1, 32, 10, nullptr, 0},
        {"one_dtype_scales", "scales", 0, MEM, 8, 0, 0, 0, nullptr, 0},
        {"setup_scale_def", "inum_levels", 0, U8, 0, 2, 16, 10, nullptr, 0},
    };
    std::vector<std::string> covered;
    for (const transcribed& t : table) {
        SCOPED_TRACE(std::string(t.structure) + "." + t.name);
        const setup_structure* s = find_structure(t.structure);
        ASSERT_NE(s, nullptr);
        const setup_field* found = nullptr;
        // seen grows only on rows whose name matches, so the row found is the occurrence-th row
        // with that name.
        for (int r = 0, seen = 0; r < s->field_count && found == nullptr; ++r) {
            if (std::strcmp(s->fields[r].name, t.name) == 0 && seen++ == t.occurrence) found = &s->fields[r];
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->kind, t.kind);
        EXPECT_EQ(found->flags, t.flags);
        if (t.kind == SETUP_STRING) {
            // A string array such as sreport_mode[idim1] has its width left unchecked. Only single
            // strings are compared with width_or_dim.
            if (found->dim1 == 0) {
                EXPECT_EQ(found->width, t.width_or_dim);
            }
            EXPECT_STREQ(found->default_text == nullptr ? "" : found->default_text, t.default_text);
        } else if (t.kind == SETUP_MEMBER) {
            EXPECT_EQ(found->dim1, t.width_or_dim);
        } else {
            EXPECT_EQ(found->dim1, t.width_or_dim);
            EXPECT_EQ(found->minimum, t.minimum);
            EXPECT_EQ(found->maximum, t.maximum);
            // Aliases have no default of their own to compare.
            if (found->rule != SETUP_WALK_ALIAS) {
                EXPECT_EQ(found->default_value, t.default_value);
            }
        }
        covered.push_back(t.structure);
    }
    // Every structure in the schema must appear in the table at least once.
    for (const setup_structure* s : every_structure()) {
        EXPECT_NE(std::find(covered.begin(), covered.end(), s->name), covered.end()) << s->name << " not transcribed";
    }
}

TEST(SetupSchema, EveryStructurePassesTheCheckAfterDefaultsMinimaAndMaxima) {
    for (const setup_structure* s : every_structure()) {
        SCOPED_TRACE(s->name);
        record r = record::defaulted(s->name);
        status_code st = 0;
        // Defaults must pass LIM_CHECK with no output and a clean status.
        EXPECT_EQ(r.text(LIM_CHECK, &st), "");
        EXPECT_EQ(st, STATUS_OK);
        // A selector moved by mode 0 or 1 picks a member the pass did not
        // fill; those structures are covered by the edge cases.
        if (holds_choice(s)) continue;
        // The LIM_MIN and LIM_MAX passes start from a cleared record, not a defaulted one.
        for (const int mode : {LIM_MIN, LIM_MAX}) {
            record m(s->name);
            EXPECT_EQ(m.pass(mode), STATUS_OK);
            EXPECT_EQ(m.text(LIM_CHECK, &st), "") << "mode " << mode;
            EXPECT_EQ(st, STATUS_OK);
        }
    }
}

TEST(SetupSchema, PrintedTextReadsBackStrictly) {
    // A fixed seed makes the random rounds repeat exactly, so a failure can be reproduced.
    std::mt19937 rng(20261214);
    for (const setup_structure* s : every_structure()) {
        SCOPED_TRACE(s->name);
        for (int round = 0; round < 4; ++round) {
            record from = record::defaulted(s->name);
            // Round 0 uses the defaults, and rounds 1 to 3 use random values. The check below
            // first confirms the random record is valid before its printed text is read back.
            if (round > 0) fill_random(s, from.bytes(), rng);
            status_code st = 0;
            ASSERT_EQ(from.text(LIM_CHECK, &st), "") << "round " << round;
            const std::string printed = from.text(LIM_PRINT, &st);
            ASSERT_EQ(st, STATUS_OK);
            record to = record::defaulted(s->name);
            // A strict read into a fresh defaulted record must accept every printed line. Printing
            // again must give the same text, and every applying byte must match.
            EXPECT_EQ(to.read(LIM_READ_STRICT, printed), STATUS_OK) << "round " << round;
            EXPECT_EQ(to.text(LIM_PRINT), printed) << "round " << round;
            EXPECT_EQ(first_difference(s, from.bytes(), to.bytes(), s->name), "") << "round " << round;
        }
    }
}

TEST(SetupSchema, PrintedLineCounts) {
    struct golden {
        const char* structure;
        int mode;
        std::size_t lines;
    };
    const golden table[] = {
        // 1 version + 16 colours x 3 + 2 x 32 colours x 3 + 8 sets x (1 + 16)
        // + 15 classes x 8 scales x (1 + 16 + 3) = 1 + 48 + 192 + 136 + 2400.
        {"color_setup", LIM_PRINT, 2777},
        // All colours zero and all names empty: 1 version + 8 set names + 120 scale names.
        {"color_setup", LIM_WRITE, 129},
        // 133 fields, four of them arrays of 34, 2, 2 and 12: 129 + 50.
        {"misc_setup", LIM_PRINT, 179},
        // 53 fields (arrays of 3, 8 and 4: 50 + 15 = 65) + 10 control bits x 3
        // + 18 status bits x 3 = 65 + 30 + 54.
        {"ant_manual_setup", LIM_PRINT, 149},
        // 57 fields (seven arrays of 4: 50 + 28 = 78) + Horiz and Vert x 4 + four
        // custom triggers x (1 + 64) = 78 + 8 + 260; aliases are never printed.
        {"dsp_manual_setup", LIM_PRINT, 346},
        // link 1 + 16 + 6 = 23; misc 179; protect 32 x 6 = 192; device 2 + 24 x
        // (4 + 7 window fields) = 266; site 4 + 31 x 3 = 97; input 2 + 16 x 6 = 98;
        // web 4 + 20 x 3 = 64: 23 + 179 + 192 + 266 + 97 + 98 + 64.
        {"nimb_setup", LIM_PRINT, 919},
    };
    for (const golden& g : table) {
        SCOPED_TRACE(g.structure);
        record r = record::defaulted(g.structure);
        status_code st = 0;
        // lines_of splits the text into its lines, and only the count of lines is compared.
        EXPECT_EQ(lines_of(r.text(g.mode, &st)).size(), g.lines);
        EXPECT_EQ(st, STATUS_OK);
    }
}

bool has_line_with(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SetupSchema, WalkingRules) {
    {
        SCOPED_TRACE("device_setup read into a cleared record");
        record r("device_setup");
        const std::string text =
            "device_setup.def[0].dsi.network.ifile_format = 4\n"
            "device_setup.def[0].idev_type = 7\n"
            "device_setup.def[0].dsi.network.sdirectory = \"/out\"\n"
            "device_setup.def[1].dsi.window.ixpos = 5\n";
        setup_text_buffer buffer{text.c_str(), static_cast<int32_t>(text.size())};
        // The lines apply in any order: the network field set before idev_type = 7 is still
        // stored. def[1] gets idev_type 3 without a line, so the read fills defaults first. Union
        // members under the type 0 of the cleared record at that time stay zero, as iCompress and
        // iwidth show.
        EXPECT_EQ(lim_readBuffer(&buffer, "device_setup", r.data(), setup_process), STATUS_OK);
        auto* d = reinterpret_cast<device_setup*>(r.data());
        EXPECT_EQ(d->def[0].idev_type, 7);
        EXPECT_EQ(d->def[0].dsi.network.ifile_format, 4);
        EXPECT_STREQ(d->def[0].dsi.network.sdirectory, "/out");
        EXPECT_EQ(d->def[0].dsi.network.iCompress, 0);  // never defaulted
        EXPECT_EQ(d->def[1].idev_type, 3);
        EXPECT_EQ(d->def[1].dsi.window.ixpos, 5);
        EXPECT_EQ(d->def[1].dsi.window.iwidth, 0);
    }
    {
        SCOPED_TRACE("idevcount 2");
        record r = record::defaulted("device_setup");
        reinterpret_cast<device_setup*>(r.data())->idevcount = 2;
        // LIM_WRITE emits only def[0] and def[1] when the count is 2, while LIM_PRINT walks all 24
        // entries.
        const std::string written = r.text(LIM_WRITE);
        EXPECT_TRUE(has_line_with(written, "device_setup.def[1].idev_type = 3"));
        EXPECT_FALSE(has_line_with(written, "def[2]"));
        EXPECT_TRUE(has_line_with(r.text(LIM_PRINT), "device_setup.def[23].dsi.window.sdisplay = \"\""));
        // Counts outside the range: none below 0 (as signed), the maximum above it.
        reinterpret_cast<device_setup*>(r.data())->idevcount = -1;
        // A count of -1 writes no entries, and 99 is limited to the last entry, def[23].
        EXPECT_FALSE(has_line_with(r.text(LIM_WRITE), "def[0]"));
        reinterpret_cast<device_setup*>(r.data())->idevcount = 99;
        EXPECT_TRUE(has_line_with(r.text(LIM_WRITE), "def[23].idev_type"));
        record trig = record::defaulted("customTrig");
        reinterpret_cast<customTrig*>(trig.data())->iNumPeriods = 3;
        // A count of 3 gives the count line plus three periods, out of 64.
        EXPECT_EQ(lines_of(trig.text(LIM_WRITE)).size(), 4u);
    }
    {
        SCOPED_TRACE("aliases of dsp_manual_setup");
        record r = record::defaulted("dsp_manual_setup");
        auto* d = reinterpret_cast<dsp_manual_setup*>(r.data());
        EXPECT_EQ(r.read(LIM_READ,
                         "dsp_manual_setup.imask_res = 10000\n"
                         "dsp_manual_setup.iRangeMaskSpacing[1] = 20000\n"
                         "dsp_manual_setup.itrloss = 3\n"
                         "dsp_manual_setup.lPolSimultaneous = 0\n"),
                  STATUS_OK);
        // The imask_res line sets every element, including [1], even though the line for [1] comes
        // later. The itrloss line sets both Horiz losses but leaves Vert alone.
        for (const int32_t v : d->iRangeMaskSpacing) EXPECT_EQ(v, 10000);  // the alias wins
        EXPECT_EQ(d->Horiz.iXmtLossSingle, 3);
        EXPECT_EQ(d->Horiz.iXmtLossHAndV, 3);
        EXPECT_EQ(d->Vert.iXmtLossSingle, 0);
        EXPECT_EQ(d->lDualReceiver, 0);
        // Without an alias line the targets keep their own lines.
        EXPECT_EQ(r.read(LIM_READ, "dsp_manual_setup.iRangeMaskSpacing[2] = 30000\n"), STATUS_OK);
        EXPECT_EQ(d->iRangeMaskSpacing[0], 10000);
        EXPECT_EQ(d->iRangeMaskSpacing[2], 30000);
        // Strict reading range-tests an alias like its target; a refused line sets nothing.
        EXPECT_EQ(status_base(r.read(LIM_READ_STRICT, "dsp_manual_setup.imask_res = 70000\n")), ST_SETUP_OUT_OF_RANGE);
        EXPECT_EQ(d->iRangeMaskSpacing[1], 10000);
        EXPECT_EQ(status_base(r.read(LIM_READ_RESTRICTED, "dsp_manual_setup.itrloss = 5\n")), ST_SETUP_NOT_RESTRICTED);
        EXPECT_EQ(d->Horiz.iXmtLossSingle, 3);
        // Aliases are never written or printed.
        EXPECT_FALSE(has_line_with(r.text(LIM_PRINT), "imask_res"));
        record rt = record::defaulted("rtdisp_setup");
        EXPECT_EQ(rt.read(LIM_READ, "rtdisp_setup.irtd_port = 6000\nrtdisp_setup.sBroadcastAddress3 = \"10.1.255.255\"\n"),
                  STATUS_OK);
        auto* t = reinterpret_cast<rtdisp_setup*>(rt.data());
        // irtd_port reaches every channel. sBroadcastAddress3 sets Channel[2] only, so Channel[1]
        // keeps its default.
        for (const rtdisp_channel_setup& c : t->Channel) EXPECT_EQ(c.iPortNum, 6000u);
        EXPECT_STREQ(t->Channel[2].sBroadcastAddress, "10.1.255.255");
        EXPECT_STREQ(t->Channel[1].sBroadcastAddress, "192.168.255.255");
    }
    {
        SCOPED_TRACE("network_device conditions");
        record r = record::defaulted("network_device");
        auto* n = reinterpret_cast<network_device*>(r.data());
        // Under ifile_format 5 the rows for iheight and iwidth do not apply, so they are not
        // written.
        n->ifile_format = 5;
        const std::string written = r.text(LIM_WRITE);
        EXPECT_FALSE(has_line_with(written, "iheight"));
        EXPECT_FALSE(has_line_with(written, "iwidth"));
        n->ifile_format = 4;
        n->iwidth = 300;
        n->iheight = 160;
        status_code st = 0;
        // Under format 4, iwidth 300 fails the check and the status names network_device.iwidth.
        // Under format 3 with iheight 480, the check passes.
        EXPECT_NE(r.text(LIM_CHECK, &st), "");
        EXPECT_EQ(status_base(st), ST_SETUP_OUT_OF_RANGE);
        EXPECT_EQ(attached_text(st), "network_device.iwidth");
        n->ifile_format = 3;
        n->iheight = 480;
        EXPECT_EQ(r.text(LIM_CHECK, &st), "");
        EXPECT_EQ(st, STATUS_OK);
        // The scheme of the batch decides: a line setting icopy_scheme 3 makes
        // the password and script lines count.
        EXPECT_EQ(r.read(LIM_READ_STRICT,
                         "network_device.sPassword = \"pw\"\nnetwork_device.icopy_scheme = 3\n"
                         "network_device.inotify_scheme = 4\nnetwork_device.itcpip_port = 6001\n"),
                  STATUS_OK);
        EXPECT_STREQ(n->sPassword, "pw");
        EXPECT_EQ(n->itcpip_port, 6001u);
    }
    {
        SCOPED_TRACE("web users");
        record r = record::defaulted("web_setup");
        auto* w = reinterpret_cast<web_setup*>(r.data());
        EXPECT_EQ(w->lUserLoginRequired, 0);
        EXPECT_STREQ(w->User[19].sHost, "*");
        EXPECT_STREQ(w->User[19].sName, "");
        EXPECT_STREQ(w->User[19].sPassword, "");
        std::strcpy(w->User[0].sPassword, "secret");
        const std::string printed = r.text(LIM_PRINT);
        // The printed password starts with \177 and never shows the plain value. A plain quoted
        // value that is read in is stored unchanged.
        EXPECT_TRUE(has_line_with(printed, "web_setup.User[0].sPassword = \"\\177"));
        EXPECT_FALSE(has_line_with(printed, "secret"));
        EXPECT_EQ(r.read(LIM_READ, "web_setup.User[1].sPassword = \"plain\"\n"), STATUS_OK);
        EXPECT_STREQ(w->User[1].sPassword, "plain");
    }
    {
        SCOPED_TRACE("blank-led regions");
        record r = record::defaulted("protect_setup");
        auto* p = reinterpret_cast<protect_setup*>(r.data());
        for (one_protected_region& region : p->protected_regions) {
            // A name starting with a blank marks a region that LIM_CHECK skips, even with an
            // invalid ixsize of -5. Naming region 4 brings exactly one complaint, about its
            // ixsize.
            std::strcpy(region.sname, " unused");
            region.ixsize = -5;
        }
        status_code st = 0;
        EXPECT_EQ(r.text(LIM_CHECK, &st), "");
        EXPECT_EQ(st, STATUS_OK);
        std::strcpy(p->protected_regions[4].sname, "airport");
        EXPECT_EQ(lines_of(r.text(LIM_CHECK, &st)).size(), 1u);
        EXPECT_EQ(attached_text(st), "protect_setup.protected_regions[4].ixsize");
        // Empty names are walked in full: a default setup writes all 32 regions.
        record d = record::defaulted("protect_setup");
        EXPECT_EQ(lines_of(d.text(LIM_WRITE)).size(), 32u * 6u);
    }
    {
        SCOPED_TRACE("restricted reading of misc_setup");
        record r = record::defaulted("misc_setup");
        auto* m = reinterpret_cast<misc_setup*>(r.data());
        // A restricted read accepts fzr_const but refuses ikbytes_ingest, which keeps its default
        // of 100000.
        EXPECT_EQ(r.read(LIM_READ_RESTRICTED, "misc_setup.fzr_const = 300\n"), STATUS_OK);
        EXPECT_EQ(m->fzr_const, 300.0f);
        const status_code st = r.read(LIM_READ_RESTRICTED, "misc_setup.ikbytes_ingest = 2000\n");
        EXPECT_EQ(status_base(st), ST_SETUP_NOT_RESTRICTED);
        EXPECT_EQ(m->ikbytes_ingest, 100000);
    }
    {
        SCOPED_TRACE("default union member");
        // A cleared device_def defaults no member (type 0 on entry); the second pass fills the window.
        record r("device_def");
        // The first pass sets idev_type from 0 to 3 but fills no window field. Only the second
        // pass gives iwidth its default of 640.
        EXPECT_EQ(r.pass(LIM_DEFAULT), STATUS_OK);
        auto* d = reinterpret_cast<device_def*>(r.data());
        EXPECT_EQ(d->idev_type, 3);
        EXPECT_EQ(d->dsi.window.iwidth, 0);
        EXPECT_EQ(r.pass(LIM_DEFAULT), STATUS_OK);
        EXPECT_EQ(d->dsi.window.iwidth, 640);
    }
}

TEST(SetupSchema, ANetworkPasswordStaysHiddenInItsFile) {
    char pattern[] = "/tmp/setup_schema_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    setenv("NIMB_CONFIG", dir.c_str(), 1);
    record r = record::defaulted("network_device");
    auto* n = reinterpret_cast<network_device*>(r.data());
    // icopy_scheme 3 makes the password row apply, so the file is written with mode 0600 and
    // without the plain value, which reads back exactly, \x02 included.
    n->icopy_scheme = 3;
    std::strcpy(n->sPassword, "Pa55\x02word");
    ASSERT_EQ(lim_writeFile(nullptr, "net.conf", "network_device", r.data(), setup_process), STATUS_OK);
    struct stat st {};
    ASSERT_EQ(stat((dir + "net.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream text;
    text << std::ifstream(dir + "net.conf").rdbuf();
    EXPECT_EQ(text.str().find("Pa55"), std::string::npos);
    record back("network_device");
    ASSERT_EQ(lim_readFile(nullptr, "net.conf", "network_device", back.data(), setup_process), STATUS_OK);
    EXPECT_STREQ(reinterpret_cast<network_device*>(back.data())->sPassword, "Pa55\x02word");
    status_code check = 0;
    EXPECT_EQ(back.text(LIM_CHECK, &check), "network_device.sPassword = <4 hidden characters>...\n");
    // The test removes its own directory and variable because, unlike the tests in the files
    // fixture, it has no fixture to do so.
    std::filesystem::remove_all(dir);
    unsetenv("NIMB_CONFIG");
}

}  // namespace
