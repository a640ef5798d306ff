/*
 * Reads the exporters' colour options from the command line and turns them into a colour lookup
 * and legend for one product. colon_tokens splits the text after an option's name, token_value
 * reads each token as an integer, and any bad option ends in color_options_usage, which exits.
 * render_levels_image needs a filled color_options, from parse_color_options or set by hand. It
 * builds an explicit-level scale and a 32-colour map and passes both to build_color_lookup.
 */
#include "product/color_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/config_file.h"
#include "product/value_coding.h"

namespace {

constexpr int SEAM_COUNT = 16;

// The colon-separated tokens of text; empty ones are skipped.
std::vector<std::string> colon_tokens(const char* text) {
    std::vector<std::string> tokens;
    std::string token;
    // The loop also reads the terminating '\0', so the last token is pushed; doubled colons give
    // empty tokens that are dropped, so "::5:" yields just "5".
    for (const char* p = text;; ++p) {
        if (*p == ':' || *p == '\0') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
            if (*p == '\0') break;
        } else {
            token += *p;
        }
    }
    return tokens;
}

// The leading integer of a token, as "%d" reads it (blanks before it
// skipped, anything after it ignored), never through the locale.  A token
// without one, or with one outside int32, prints the message and the usage.
int32_t token_value(const std::string& token, const char* argument) {
    const char* text = token.c_str();
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    long value = 0;
    if (!config_parse_int(text, &value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        std::fprintf(stderr, "Could not parse '%s' after '%s'\n", token.c_str(), argument);
        color_options_usage();
    }
    return static_cast<int32_t>(value);
}

bool begins(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void color_options_usage() {
    std::fputs("Options: -seams:N1:N2:N3:N4:N5:N6:N7:N8:N9:N10:N11:N12:N13:N14:N15:N16\n"
               "         -colors:N\n"
               "         -help\n"
               "         (all other options ignored)\n",
               stderr);
    std::exit(1);
}

void parse_color_options(int argc, const char* const argv[], color_options* options) {
    std::memset(options, 0, sizeof *options);
    options->flags = COLOR_SCALE_EXPLICIT_LEVELS;
    options->color_count = COLOR_OPTIONS_MAX_COLORS;
    // Gives 31767, 32267, ..., 39267; values above 32767 wrap to 16 bits, e.g. i = 3 gives 33267,
    // stored as -32269.
    for (int i = 0; i < SEAM_COUNT; ++i) options->levels[i] = static_cast<int16_t>(31767 + 500 * i);

    for (int a = 1; a < argc; ++a) {
        const char* argument = argv[a];
        if (begins(argument, "-seams")) {
            const std::vector<std::string> tokens = colon_tokens(argument + 6);
            int32_t values[SEAM_COUNT] = {};
            // Every token is parsed, even past sixteen, so a malformed token reports its own
            // message before the count check.
            for (std::size_t t = 0; t < tokens.size(); ++t) {
                const int32_t v = token_value(tokens[t], argument);
                if (t < SEAM_COUNT) values[t] = v;
            }
            // Exactly sixteen: a shorter or longer list is no set of levels.
            if (tokens.size() != SEAM_COUNT) color_options_usage();
            for (int t = 0; t < SEAM_COUNT; ++t)
                options->levels[t] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(values[t])));
        } else if (begins(argument, "-colors")) {
            const std::vector<std::string> tokens = colon_tokens(argument + 7);
            if (tokens.empty()) color_options_usage();
            const int32_t v = token_value(tokens[0], argument);
            // Only the first token counts, e.g. -colors:20:3 gives 14 and -colors:1 gives 2.
            options->color_count = static_cast<int16_t>(std::clamp(v, 2, COLOR_OPTIONS_MAX_COLORS));
        } else if (begins(argument, "-h")) {
            color_options_usage();
        }
    }
}

void render_levels_image(int data_type, const product_end* end, color_lookup* lookup,
                         legend_entry legend[LEGEND_LEVELS], const color_options* options) {
    value_calib calib;
    calib_from_header(&calib, end, 0);

    color_scale scale{};
    // The explicit-levels bit is set even if options->flags lacks it.
    scale.flags = options->flags | COLOR_SCALE_EXPLICIT_LEVELS;
    scale.color_count = options->color_count;
    std::memcpy(scale.levels, options->levels, sizeof scale.levels);

    int16_t map[COLOR_MAP_SIZE];
    // Both halves of a level get the same colour, so no midpoint split shows; levels 14 and 15
    // share colour 15.
    for (int i = 0; i < COLOR_SCALE_MAX_LEVELS; ++i)
        map[i] = map[COLOR_SCALE_MAX_LEVELS + i] = static_cast<int16_t>(std::min(i + 1, 15));

    build_color_lookup(data_type, &scale, map, 0, 0, lookup, &calib, legend);
}
