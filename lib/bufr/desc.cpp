// Loading the BUFR descriptor table.
#include "bufr/desc.h"

#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/config_file.h"

namespace bufr_table_state {
// The shared table: slots[0] to slots[count - 1] hold the counted entries, and once a load
// succeeds the dummy element sits uncounted at slots[count].
bufr_table_entry* slots[BUFR_TABLE_SLOTS];
int count = 0;
}  // namespace bufr_table_state

namespace {

bufr_table_entry** const table = bufr_table_state::slots;
int& table_count = bufr_table_state::count;

// Lookup by descriptor: f, x and y fit 2, 6 and 8 bits.  The key tables
// hold an entry's index + 1, so that 0 (storage never written) means none:
// a table of a hundred entries then writes only the pages of its own keys,
// not 256 KB of them, which a short-lived program would pay for in page
// faults.  indexed_count counts the entries whose keys are set.
constexpr int KEYS = 1 << 16;
// Indexed by key_of; each holds index + 1 of the lowest-indexed element, or of the first sequence,
// with that descriptor.
uint16_t first_element[KEYS];
uint16_t first_sequence[KEYS];
// For a sequence, the index of the next sequence with the same descriptor, or -1; for an element,
// always -1.
int16_t next_sequence[BUFR_TABLE_SLOTS];
int indexed_count = 0;
static_assert(BUFR_TABLE_SLOTS < INT16_MAX);

// Parsed like any element line; it is the only element allowed a width of 0.
constexpr const char* DUMMY_LINE = " 0 00 000   dummy       0        0   0    dummy";

bool valid_descriptor(long f, long x, long y) {
    return f >= 0 && f <= 3 && x >= 0 && x <= 63 && y >= 0 && y <= 255;
}

// Example: 3 01 011 gives 49152 + 256 + 11 = 49419. Since f is at most 3, every key fits below
// KEYS.
int key_of(int32_t f, int32_t x, int32_t y) {
    if (!valid_descriptor(f, x, y)) return -1;
    return (f << 14) | (x << 8) | y;
}

// The words of a line, each with where it starts.
struct word {
    std::string text;
    const char* start;
};

// Words are split on whitespace; start points into line so that the unit can later be taken from
// the line itself.
std::vector<word> split_words(const char* line) {
    std::vector<word> words;
    const char* p = line;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\v' && *p != '\f') ++p;
        words.push_back({std::string(start, p), start});
    }
    return words;
}

// A whole word that is a base-10 integer ("007" is 7).
bool whole_int(const std::string& text, long* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // from_chars does not accept a leading plus, so it is skipped here. A lone "+" leaves an empty
    // range and fails.
    if (begin != end && *begin == '+') ++begin;
    long result = 0;
    const auto [stop, error] = std::from_chars(begin, end, result, 10);
    if (error != std::errc() || stop != end || begin == end) return false;
    *value = result;
    return true;
}

bool whole_real(const std::string& text, double* value) {
    // Besides parsing, the word may hold only digits, signs, points and exponent letters, so a
    // word such as "inf" is refused.
    return config_parse_real(text.c_str(), value) &&
           text.find_first_not_of("+-0123456789.eE") == std::string::npos;
}

bufr_table_entry* new_entry() {
    // The new entry is put at table[table_count] without counting it; the caller counts it once
    // the line is good, or frees it with drop_entry.
    if (table_count >= BUFR_TABLE_SLOTS) {
        std::fprintf(stderr, "Number of descriptors exceeded, loading aborted !\n");
        return nullptr;
    }
    auto* entry = static_cast<bufr_table_entry*>(std::calloc(1, sizeof(bufr_table_entry)));
    if (entry == nullptr) {
        std::fprintf(stderr, "Can't allocate memory, loading aborted !\n");
        return nullptr;
    }
    table[table_count] = entry;
    return entry;
}

void drop_entry(int index) {
    std::free(table[index]);
    table[index] = nullptr;
}

int add_element(const char* line, bool dummy) {
    bufr_table_entry* entry = new_entry();
    if (entry == nullptr) return 0;
    const std::vector<word> words = split_words(line);
    long f = 0, x = 0, y = 0, scale = 0, width = 0;
    double reference = 0;
    // Words in order: f, x, y, name, scale, reference, width, and then the unit.
    const bool converted = words.size() >= 8 && whole_int(words[0].text, &f) && whole_int(words[1].text, &x) &&
                           whole_int(words[2].text, &y) && words[3].text.size() <= BUFR_NAME_MAX &&
                           whole_int(words[4].text, &scale) && whole_real(words[5].text, &reference) &&
                           whole_int(words[6].text, &width);
    // The bit streams code 1 to 32 bits; only the dummy starts at 0, its
    // width being set for each associated field.
    const bool sound = converted && valid_descriptor(f, x, y) && scale >= INT32_MIN && scale <= INT32_MAX &&
                       width >= (dummy ? 0 : 1) && width <= 32;
    if (!sound) {
        std::fprintf(stderr, "Error reading from\n'%s'\nloading aborted !\n", line);
        // table_count was not advanced, so this frees exactly the entry new_entry just made.
        drop_entry(table_count);
        return 0;
    }
    // The unit is the rest of the line from the first place the eighth word's text occurs, so it
    // may contain blanks.
    const char* unit = locate_string(line, words[7].text.c_str());
    if (unit == nullptr) {
        std::fprintf(stderr, "Error reading element-name from\n'%s'\nloading aborted !\n", line);
        drop_entry(table_count);
        return 0;
    }
    if (std::strlen(unit) > BUFR_UNIT_MAX) {
        std::fprintf(stderr, "Error reading from\n'%s'\nloading aborted !\n", line);
        drop_entry(table_count);
        return 0;
    }
    entry->kind = BUFR_KIND_ELEMENT;
    entry->f = static_cast<int32_t>(f);
    entry->x = static_cast<int32_t>(x);
    entry->y = static_cast<int32_t>(y);
    std::memcpy(entry->element.name, words[3].text.c_str(), words[3].text.size() + 1);
    entry->element.scale = static_cast<int32_t>(scale);
    entry->element.reference = reference;
    entry->element.width = static_cast<int32_t>(width);
    std::strcpy(entry->element.unit, unit);
    // Counted only once every check has passed.
    ++table_count;
    return 1;
}

// Clears the keys of the indexed entries (still in their slots).
void clear_index() {
    // Only the keys of the entries indexed last time are reset, which keeps the untouched pages of
    // the key tables unwritten.
    for (int i = 0; i < indexed_count; ++i) {
        const int key = key_of(table[i]->f, table[i]->x, table[i]->y);
        first_element[key] = 0;
        first_sequence[key] = 0;
    }
    indexed_count = 0;
}

// The first element of each key and the sequences of each key in table
// order, chained through next_sequence.
void build_index() {
    clear_index();
    // Walking backwards leaves each key's head at its lowest index and chains sequences in table
    // order. Example: two sequences of one key at 4 and 9. At i = 9, next[9] = 0 - 1 = -1 and the
    // head becomes 10; at i = 4, next[4] = 10 - 1 = 9 and the head becomes 5. A lookup then finds
    // 4, then 9, then -1.
    for (int i = table_count - 1; i >= 0; --i) {
        const bufr_table_entry* e = table[i];
        const int key = key_of(e->f, e->x, e->y);
        const auto entry = static_cast<uint16_t>(i + 1);
        if (e->kind == BUFR_KIND_ELEMENT) {
            next_sequence[i] = -1;
            first_element[key] = entry;
        } else {
            next_sequence[i] = static_cast<int16_t>(first_sequence[key] - 1);
            first_sequence[key] = entry;
        }
    }
    // Because the dummy lies past table_count, it is never indexed.
    indexed_count = table_count;
}

}  // namespace

const char* locate_string(const char* text, const char* word) {
    // The word must be shorter than the text; the result is its first occurrence, or null if it is
    // absent.
    assert(std::strlen(word) < std::strlen(text) && "strlen (st2) < strlen (st1)");
    return std::strstr(text, word);
}

void trim_trailing_blanks(char* line) {
    // Only spaces are trimmed; the newline has already been cut off by the caller.
    std::size_t n = std::strlen(line);
    while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
}

int parse_element_line(const char* line) {
    return add_element(line, false);
}

int parse_sequence_line(const char* line) {
    const std::vector<word> words = split_words(line);
    long numbers[6];
    int count = 0;
    while (count < 6 && count < static_cast<int>(words.size()) && whole_int(words[count].text, &numbers[count])) ++count;
    if (count == 6) {
        if (!valid_descriptor(numbers[0], numbers[1], numbers[2]) ||
            !valid_descriptor(numbers[3], numbers[4], numbers[5])) {
            std::fprintf(stderr, "Error readind sequence entry\n'%s'\nloading aborted !\n", line);
            return 0;
        }
        bufr_table_entry* entry = new_entry();
        if (entry == nullptr) return 0;
        entry->kind = BUFR_KIND_SEQUENCE;
        entry->f = static_cast<int32_t>(numbers[0]);
        entry->x = static_cast<int32_t>(numbers[1]);
        entry->y = static_cast<int32_t>(numbers[2]);
        entry->sequence.member_count = 1;
        entry->sequence.members[0] = {static_cast<int32_t>(numbers[3]), static_cast<int32_t>(numbers[4]),
                                      static_cast<int32_t>(numbers[5])};
        ++table_count;
        return 1;
    }
    // A member line belongs to the sequence just started.
    if (count != 3 || table_count == 0 || table[table_count - 1]->kind != BUFR_KIND_SEQUENCE ||
        !valid_descriptor(numbers[0], numbers[1], numbers[2])) {
        std::fprintf(stderr, "Error readind sequence entry\n'%s'\nloading aborted !\n", line);
        return 0;
    }
    bufr_sequence_def& sequence = table[table_count - 1]->sequence;
    // A sequence holds at most BUFR_SEQUENCE_MEMBERS members, and the header line already supplies
    // the first one.
    if (sequence.member_count >= BUFR_SEQUENCE_MEMBERS) {
        std::fprintf(stderr, "Too many sequence-descriptors found in\n'%s'\nloading aborted !\n", line);
        return 0;
    }
    sequence.members[sequence.member_count++] = {static_cast<int32_t>(numbers[0]), static_cast<int32_t>(numbers[1]),
                                                 static_cast<int32_t>(numbers[2])};
    return 1;
}

void free_bufr_tables() {
    clear_index();
    // The loop runs up to and including slot table_count, so the dummy is freed too; slots already
    // null are freed harmlessly.
    for (int i = 0; i <= table_count && i < BUFR_TABLE_SLOTS; ++i) drop_entry(i);
    table_count = 0;
}

int read_descriptor_table(const char* path) {
    // Any earlier table is dropped, so a failed load leaves no table at all.
    free_bufr_tables();
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return 0;

    enum class Section { None, Descriptors, Sequences, Tables };
    Section section = Section::None;
    char line[BUFR_LINE_LIMIT + 1];
    bool ok = true;
    // Loading stops at the first bad line.
    while (ok && std::fgets(line, sizeof line, file) != nullptr) {
        const std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
        trim_trailing_blanks(line);
        if (line[0] == '\0' || line[0] == '#') continue;
        if (std::strcmp(line, ".descriptors") == 0) {
            section = Section::Descriptors;
        } else if (std::strcmp(line, ".sequences") == 0) {
            // Lines before any section header, and lines in .tables, are read and ignored.
            section = Section::Sequences;
        } else if (std::strcmp(line, ".tables") == 0) {
            section = Section::Tables;
        } else if (section == Section::Descriptors) {
            ok = parse_element_line(line) == 1;
        } else if (section == Section::Sequences) {
            ok = parse_sequence_line(line) == 1;
        }
    }
    // A read error fails the load even when every line read so far was good.
    if (ok && std::ferror(file)) ok = false;
    std::fclose(file);
    // The dummy takes the slot after the last entry, uncounted.
    if (ok && add_element(DUMMY_LINE, true) == 1) {
        // Uncounting the dummy keeps it out of lookups and the index, while it stays reachable at
        // table[table_count].
        --table_count;
        build_index();
        return 1;
    }
    // Any failure, including the dummy's, frees every entry and leaves table_count at 0.
    free_bufr_tables();
    return 0;
}

void load_bufr_tables(const bufr_conf* conf) {
    const char* directory = std::getenv("NIMB_CONFIG");
    // NIMB_CONFIG is joined directly to the file name, so it must end with a separator; when it is
    // unset, the path is "descr.txt" alone.
    const std::string path = std::string(directory != nullptr ? directory : "") + "descr.txt";
    // A cut directory would name another file than the one meant.
    const bool too_long = directory != nullptr && std::strlen(directory) > BUFR_CONFIG_PREFIX_LIMIT;
    // Any failure is logged and ends the program with status 1.
    if (too_long || read_descriptor_table(path.c_str()) == 0) {
        bufr_conf_logf(conf, "Error reading %s\n", path.c_str());
        std::exit(1);
    }
}

int bufr_find_element(int32_t f, int32_t x, int32_t y) {
    const int key = key_of(f, x, y);
    // An invalid descriptor or an empty table gives -1, and a key that is not in the table stores
    // 0, which also gives -1.
    return key < 0 || table_count == 0 ? -1 : first_element[key] - 1;
}

int bufr_find_sequence(int32_t f, int32_t x, int32_t y) {
    const int key = key_of(f, x, y);
    return key < 0 || table_count == 0 ? -1 : first_sequence[key] - 1;
}

int bufr_next_sequence(int index) {
    // Gives -1 outside the counted entries, so the uncounted dummy slot has no next sequence.
    return index < 0 || index >= table_count ? -1 : next_sequence[index];
}
