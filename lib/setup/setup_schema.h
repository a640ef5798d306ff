// The setup schema: one field table of every setup structure and the one
// walker that performs a mode's action (setup_engine.h) on each field.
//
// A structure is a list of rows in schema order, which is the line order
// of a written file.  A row is a numeric field, a string field or a member
// (a nested structure, walked by a recursive call under the member's name);
// any of them may be an array of one or two dimensions.  An array field's
// name ends in "[idim1]" (and "[idim2]"), which the full name replaces by the
// indices; an array member gets "[i]" or "[i][j]" appended to its name.
//
// Whether a row is walked is decided by its rule.  The in-use modes are
// LIM_CHECK, LIM_FIX and LIM_WRITE; in every other mode the in-use rules walk
// everything.  Rules that refer to another row (rule_field) refer to a row of
// the same structure that stands earlier in schema order; its value is the
// one after this pass processed it, except for SETUP_WALK_WHEN in the modes
// that do not change the structure (all but LIM_FIX and the reading modes),
// which use the value the structure held when the pass entered it.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "setup/setup_engine.h"

enum setup_kind : uint8_t {
    SETUP_UINT8,
    SETUP_INT8,
    SETUP_UINT16,
    SETUP_INT16,
    SETUP_UINT32,
    SETUP_INT32,
    SETUP_FLOAT32,
    SETUP_STRING,  // char[width]
    SETUP_MEMBER,  // the structure named by member
};

enum setup_walk_rule : uint8_t {
    SETUP_WALK_ALWAYS,
    // In-use modes: only when the string row rule_field is not empty.
    SETUP_WALK_NAMED,
    // In-use modes: only when one of the rule_count numeric rows from
    // rule_field on is not zero.
    SETUP_WALK_NONZERO,
    // In-use modes: only when the string row rule_field does not begin
    // with a blank.
    SETUP_WALK_NOT_BLANK_LED,
    // In-use modes: an array of which only the first N entries are walked,
    // N the numeric row rule_field taken as a signed 32-bit number (below 0:
    // none; above dim1: dim1).
    SETUP_WALK_COUNTED,
    // Every mode: only when the selector row rule_field holds a value v with
    // bit v set in rule_values (union members, conditional fields).
    SETUP_WALK_WHEN,
    // Reading modes only: an older name of a field (read-only alias), of the
    // same kind as its targets.  It sets rule_count targets (0 counts as 1),
    // the first at offset and each next rule_values bytes further on; its
    // range is the targets' range.  An alias row stands after its targets,
    // so a line of the alias wins over a line of the current name.
    SETUP_WALK_ALIAS,
};

struct setup_field {
    const char* name;            // schema name
    setup_kind kind;
    uint32_t offset;             // in the structure
    uint32_t element_size;       // bytes of one element
    uint16_t dim1;               // 0: not an array
    uint16_t dim2;               // 0: one dimension (or none)
    uint16_t width;              // string fields: characters
    double minimum;              // numeric fields
    double maximum;
    double default_value;
    const char* default_text;    // string fields (null: empty)
    uint32_t flags;              // LIM_FLAG_*
    setup_walk_rule rule;
    int16_t rule_field;          // row index in this structure, -1 none
    uint8_t rule_count;          // SETUP_WALK_NONZERO: rows looked at; SETUP_WALK_ALIAS: targets
    uint64_t rule_values;        // SETUP_WALK_WHEN: bit v for selector value v (0..63);
                                 // SETUP_WALK_ALIAS: bytes from one target to the next
    const char* member;          // SETUP_MEMBER: the structure's schema name
};

struct setup_structure {
    const char* name;
    uint32_t size;
    const setup_field* fields;
    int field_count;
};

struct setup_schema_table {
    const setup_structure* structures;
    int count;
};

// Walks one structure of table (see setup_schema); the form a test schema
// routine uses with its own table.
status_code setup_walk(const setup_schema_table* table, const char* structure_name, void* structure, int mode,
                       const char* prefix, void* stream_or_lines);

// The schema routine of the system's setup structures.  The pass starts
// with status 1, walks every field even after a problem and returns the last
// problem's code; ST_SETUP_NO_STRUCTURE with the name for a structure the
// schema does not hold.  A field whose full name would exceed SETUP_NAME_MAX
// characters is neither written nor read: ST_ENAMETOOLONG with the prefix.
status_code setup_schema(const char* structure_name, void* structure, int mode, const char* prefix,
                         void* stream_or_lines);

// lim_process with setup_schema: the processor callers pass.
status_code setup_process(const char* name, void* structure, int mode, void* stream_or_source);

// The schema's own table (every structure it knows).
const setup_schema_table* setup_builtin_schema();
