// The BUFR descriptor table: every element's scale, reference value and
// width, and every sequence's members, loaded at run time from "descr.txt"
// in the configuration directory.  Nothing about a descriptor is built into
// the codec: what the file does not define cannot be coded or decoded.
//
// The file is read line by line (at most 199 characters a line); trailing
// blanks are dropped, empty lines and lines beginning with "#" skipped.
// ".descriptors", ".sequences" and ".tables" start sections; lines before
// the first section and ".tables" lines are ignored.  An element line is
// "F X Y name scale reference width unit...", a sequence line "F X Y F1 X1
// Y1" (a new sequence and its first member) or "F X Y" (the next member of
// the sequence above).
#pragma once

#include "bufr/bufr_conf.h"

#include <cstddef>
#include <cstdint>

// One descriptor of a descriptor list.
struct bufr_descriptor {
    int32_t f;  // 0 element, 1 replication, 2 operator, 3 sequence
    int32_t x;  // 0 to 63
    int32_t y;  // 0 to 255
};
static_assert(sizeof(bufr_descriptor) == 12);
static_assert(offsetof(bufr_descriptor, x) == 4);
static_assert(offsetof(bufr_descriptor, y) == 8);

inline constexpr int BUFR_TABLE_SLOTS = 150;  // entries from the file, plus the dummy
inline constexpr int BUFR_SEQUENCE_MEMBERS = 15;
inline constexpr int BUFR_LINE_LIMIT = 199;
inline constexpr int BUFR_CONFIG_PREFIX_LIMIT = 140;
inline constexpr int BUFR_NAME_MAX = 23;
inline constexpr int BUFR_UNIT_MAX = 143;

inline constexpr int32_t BUFR_KIND_SEQUENCE = 0;
inline constexpr int32_t BUFR_KIND_ELEMENT = 1;

struct bufr_element_def {
    char name[BUFR_NAME_MAX + 1];
    int32_t scale;      // values are multiplied by 10 to this power before coding
    double reference;   // subtracted after scaling
    int32_t width;      // bits, 1 to 32
    char unit[BUFR_UNIT_MAX + 1];  // the line from the unit word to its end
};

struct bufr_sequence_def {
    int32_t member_count;  // 0 to 15
    bufr_descriptor members[BUFR_SEQUENCE_MEMBERS];
};

struct bufr_table_entry {
    int32_t kind;  // BUFR_KIND_ELEMENT or BUFR_KIND_SEQUENCE
    int32_t f;
    int32_t x;
    int32_t y;
    union {
        bufr_element_def element;
        bufr_sequence_def sequence;
    };
};

// Builds the path (NIMB_CONFIG directly followed by "descr.txt", or
// "descr.txt" alone when NIMB_CONFIG is unset) and loads it.  On failure it
// logs "Error reading %s" with the path through bufr_conf_log and ends the
// program with status 1.  A NIMB_CONFIG over 140 characters is a failure.
void load_bufr_tables(const bufr_conf* conf);

// Loads the table from path: 1 on success, 0 when the file cannot be opened
// or read or a line is refused (the reason on standard error; the table is
// then empty).  The dummy element sits in the slot after the last entry.
int read_descriptor_table(const char* path);
// Appends one element entry; 1 or 0.
int parse_element_line(const char* line);
// Starts a sequence entry or appends a member to the last one; 1 or 0.
int parse_sequence_line(const char* line);
// The first occurrence of word in text, or null.  word must be shorter
// than text.
const char* locate_string(const char* text, const char* word);
// Removes trailing spaces in place.
void trim_trailing_blanks(char* line);
// Empties the table.
void free_bufr_tables();

// The table itself, read through the two routines below (inline: the codec
// asks for an entry with every value it codes).
namespace bufr_table_state {
extern bufr_table_entry* slots[BUFR_TABLE_SLOTS];
extern int count;
}  // namespace bufr_table_state

// The number of entries (the dummy not counted).
inline int bufr_table_count() {
    return bufr_table_state::count;
}
// The entry at index, 0 to bufr_table_count() (the last being the dummy);
// null outside.  The codec changes the dummy's scale, reference and width.
inline bufr_table_entry* bufr_table_entry_at(int index) {
    if (index < 0 || index > bufr_table_state::count || index >= BUFR_TABLE_SLOTS) return nullptr;
    return bufr_table_state::slots[index];
}
// The index of the first element entry for (f, x, y), or -1.
int bufr_find_element(int32_t f, int32_t x, int32_t y);
// The first sequence entry for (f, x, y), or -1; the next one with the same
// descriptor, in table order, from bufr_next_sequence(index), -1 after the
// last.
int bufr_find_sequence(int32_t f, int32_t x, int32_t y);
int bufr_next_sequence(int index);
