/*
 * Compares two setup records by printing each through the processor into its own anonymous
 * temporary file, then reading both files back in step, one line from each. temporary_files closes
 * whatever was opened, on every return path. A pair is reported only when the lines differ and
 * both contain " = ". The field name comes from the first line, cut at its first separator.
 */
#include "setup/setup_compare.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/status_codes.h"

namespace {

struct temporary_files {
    FILE* a = nullptr;
    FILE* b = nullptr;
    ~temporary_files() {
        if (a != nullptr) std::fclose(a);
        if (b != nullptr) std::fclose(b);
    }
};

// One line of at most a slot's length (the writer's longest line fits), its
// newline cut off.  False at the end of the file.
bool next_line(FILE* f, std::vector<char>& line) {
    if (std::fgets(line.data(), static_cast<int>(line.size()), f) == nullptr) return false;
    const std::size_t length = std::strlen(line.data());
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    return true;
}

}  // namespace

status_code lim_diffStructs(void* structure_a, void* structure_b, const char* name, setup_processor processor,
                            const char* format, FILE* out) {
    if (!format_takes_texts(format, 3)) return attach_status_text(ST_GENERAL_FAILURE, 1, "lim_diffStructs() format");
    temporary_files files;
    files.a = std::tmpfile();
    if (files.a == nullptr) return status_from_errno_text(errno, 1, "lim_diffStructs()");
    files.b = std::tmpfile();
    if (files.b == nullptr) return status_from_errno_text(errno, 1, "lim_diffStructs()");

    // Both records are printed before any comparison; a failed pass returns at once, and the
    // destructor closes both files.
    for (const auto& [structure, file] : {std::pair{structure_a, files.a}, std::pair{structure_b, files.b}}) {
        const status_code printed = processor(name, structure, LIM_PRINT, file);
        if (!status_ok(printed)) {
            report_status(printed);
            return printed;
        }
    }
    std::rewind(files.a);
    std::rewind(files.b);

    std::vector<char> line_a(SETUP_LINE_CHARS + 2), line_b(SETUP_LINE_CHARS + 2);
    constexpr const char* SEPARATOR = " = ";
    // The loop stops at the end of the shorter file, so trailing lines that only one record has
    // are never reported.
    while (next_line(files.a, line_a) && next_line(files.b, line_b)) {
        if (std::strcmp(line_a.data(), line_b.data()) == 0) continue;
        char* at_a = std::strstr(line_a.data(), SEPARATOR);
        const char* at_b = std::strstr(line_b.data(), SEPARATOR);
        if (at_a == nullptr || at_b == nullptr) continue;
        *at_a = '\0';
        // Cutting line_a at its separator leaves the full field name; at_a + 3 and at_b + 3 step
        // past the three characters of SEPARATOR to the values.
        std::fprintf(out, format, line_a.data(), at_a + 3, at_b + 3);
    }
    return STATUS_OK;
}
