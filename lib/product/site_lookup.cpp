/*
 * Resolves between site names, three-letter codes and list positions by a linear search of a site
 * setup's entries. The helpers compare fixed-width fields that may lack a terminator. Each public
 * routine copies its answer into its own static buffer, one byte wider than the field, so a full
 * field still comes back terminated.
 */
#include "product/site_lookup.h"

#include <cstring>

namespace {

constexpr int NAME_WIDTH = sizeof(site_list::site_name16);
constexpr int CODE_WIDTH = sizeof(site_list::site_name3);

// Whether the field's text (to its first NUL or its end) is the whole text.
template <std::size_t N>
bool field_is(const char (&field)[N], const char* text) {
    const std::size_t length = strnlen(field, N);
    // Capping the text's length at N + 1 is enough to tell it apart from any field length. With N
    // = 4 and the field "ABCD", the text "ABCDE" measures 5 against 4 and fails, with no read past
    // the field.
    return strnlen(text, N + 1) == length && std::memcmp(field, text, length) == 0;
}

template <std::size_t N>
bool field_empty(const char (&field)[N]) {
    return field[0] == '\0';
}

// A terminated copy of a field in buffer (N + 1 bytes).
template <std::size_t N>
const char* copy_field(const char (&field)[N], char* buffer) {
    const std::size_t length = strnlen(field, N);
    std::memcpy(buffer, field, length);
    buffer[length] = '\0';
    return buffer;
}

int index_by_name(const char* name, const site_setup* setup) {
    if (setup == nullptr || name == nullptr || name[0] == '\0') return 0;
    // Starting at 1 keeps entry 0 out of the search, so 0 means both "not found" and entry 0
    // itself.
    for (int k = 1; k < SITE_LIST_ENTRIES; ++k) {
        if (field_is(setup->sites[k].site_name16, name)) return k;
    }
    return 0;
}

int index_by_code(const char* code, const site_setup* setup) {
    if (setup == nullptr || code == nullptr) return 0;
    for (int k = 1; k < SITE_LIST_ENTRIES; ++k) {
        const site_list& site = setup->sites[k];
        // An entry with an empty name is skipped even when its code field matches.
        if (!field_empty(site.site_name16) && field_is(site.site_name3, code)) return k;
    }
    return 0;
}

bool named_entry(int index, const site_setup* setup) {
    return setup != nullptr && index >= 0 && index < SITE_LIST_ENTRIES &&
           !field_empty(setup->sites[index].site_name16);
}

}  // namespace

const char* site_code_from_name(const char* name, const site_setup* setup) {
    static char code[CODE_WIDTH + 1];
    if (setup == nullptr) return std::strcpy(code, SITE_CODE_FALLBACK);
    return copy_field(setup->sites[index_by_name(name, setup)].site_name3, code);
}

int site_index_from_name(const char* name, const site_setup* setup) { return index_by_name(name, setup); }

const char* site_name_from_code(const char* code, const site_setup* setup) {
    static char name[NAME_WIDTH + 1];
    const int k = index_by_code(code, setup);
    // k is also 0 when setup or code is null, so setup is never read on this path.
    if (k == 0) return std::strcpy(name, SITE_NAME_FALLBACK);
    return copy_field(setup->sites[k].site_name16, name);
}

int site_index_from_code(const char* code, const site_setup* setup) { return index_by_code(code, setup); }

const char* site_name_from_index(int index, const site_setup* setup) {
    static char name[NAME_WIDTH + 1];
    if (!named_entry(index, setup)) return std::strcpy(name, SITE_NAME_FALLBACK);
    return copy_field(setup->sites[index].site_name16, name);
}

const char* site_code_from_index(int index, const site_setup* setup) {
    static char code[CODE_WIDTH + 1];
    // Entry 0 answers even without a name. A negative index, or one above 30, fails through
    // named_entry.
    const bool found = setup != nullptr && (index == 0 || (index > 0 && named_entry(index, setup)));
    if (!found) return std::strcpy(code, SITE_CODE_FALLBACK);
    return copy_field(setup->sites[index].site_name3, code);
}
