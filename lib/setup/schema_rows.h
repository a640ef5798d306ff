// Makers of schema rows, for the hand-written and generated tables of the
// setup schema (and for tests' own tables).
#pragma once

#include <cstddef>

#include "setup/setup_schema.h"

namespace setup_rows {

// A numeric field, optionally walked by a rule.
constexpr setup_field number(const char* name, setup_kind kind, std::size_t offset, double minimum, double maximum,
                             double default_value, setup_walk_rule rule = SETUP_WALK_ALWAYS, int rule_field = -1,
                             int rule_count = 0, uint32_t flags = 0) {
    constexpr uint32_t SIZES[] = {1, 1, 2, 2, 4, 4, 4};
    return setup_field{name, kind, static_cast<uint32_t>(offset), SIZES[kind], 0, 0, 0, minimum, maximum,
                       default_value, nullptr, flags, rule, static_cast<int16_t>(rule_field),
                       static_cast<uint8_t>(rule_count), 0, nullptr};
}

// A one-dimensional numeric array; the name ends in "[idim1]".
constexpr setup_field array(const char* name, setup_kind kind, std::size_t offset, int dim1, double minimum,
                            double maximum, double default_value, setup_walk_rule rule = SETUP_WALK_ALWAYS,
                            int rule_field = -1, uint32_t flags = 0) {
    setup_field f = number(name, kind, offset, minimum, maximum, default_value, rule, rule_field, 0, flags);
    f.dim1 = static_cast<uint16_t>(dim1);
    return f;
}

// A string field of width characters.
constexpr setup_field text(const char* name, std::size_t offset, int width, const char* default_text,
                           uint32_t flags = 0, setup_walk_rule rule = SETUP_WALK_ALWAYS, int rule_field = -1) {
    return setup_field{name, SETUP_STRING, static_cast<uint32_t>(offset), static_cast<uint32_t>(width), 0, 0,
                       static_cast<uint16_t>(width), 0, 0, 0, default_text, flags, rule,
                       static_cast<int16_t>(rule_field), 0, 0, nullptr};
}

// A member structure, or an array of one or two dimensions of them.
constexpr setup_field member(const char* name, const char* structure, std::size_t offset, std::size_t size,
                             int dim1 = 0, int dim2 = 0, setup_walk_rule rule = SETUP_WALK_ALWAYS,
                             int rule_field = -1) {
    return setup_field{name, SETUP_MEMBER, static_cast<uint32_t>(offset), static_cast<uint32_t>(size),
                       static_cast<uint16_t>(dim1), static_cast<uint16_t>(dim2), 0, 0, 0, 0, nullptr, 0, rule,
                       static_cast<int16_t>(rule_field), 0, 0, structure};
}

template <std::size_t N>
constexpr setup_structure structure(const char* name, std::size_t size, const setup_field (&fields)[N]) {
    return setup_structure{name, static_cast<uint32_t>(size), fields, static_cast<int>(N)};
}

}  // namespace setup_rows
