// The converter front end: options, usage, log lines and the message
// callback that ends every reported status in the program's log.
#include "base/frontend.h"

#include "base/logfile.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Until set_log_writer runs, log_status_callback hands its lines to log_line with no target, which
// sends them to standard error.
log_writer current_writer = log_line;
const log_target* current_target = nullptr;

// A prefix test only, so "-h" also matches "-help" or "-hx", and an empty prefix matches any text.
bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// exit(1) follows the call so that a usage routine which returns still ends the program.
[[noreturn]] void show_usage(usage_routine usage) {
    if (usage != nullptr) usage();
    std::exit(1);
}

// The byte offset and size of one char field of program_options, so that one loop can fill all
// three path fields.
struct path_option {
    const char* prefix;
    std::size_t field_offset;
    std::size_t field_size;
};

constexpr path_option PATH_OPTIONS[] = {
    {"-if:", offsetof(program_options, input_file), sizeof program_options::input_file},
    {"-ip:", offsetof(program_options, input_path), sizeof program_options::input_path},
    {"-op:", offsetof(program_options, output_path), sizeof program_options::output_path},
};

}  // namespace

void begin_program() {
    std::signal(SIGXFSZ, SIG_IGN);
    open_message_catalogues();
}

void print_usage() {
    std::fputs("Options: -help\n", stderr);
    std::fputs("         (all other arguments ignored)\n", stderr);
    std::exit(1);
}

void parse_program_options(int argc, const char* const argv[], program_options* options, usage_routine usage) {
    // The zero fill is why an option that is not given reads as an empty text.
    std::memset(options, 0, sizeof *options);
    // An option too long for its field would name another file than the one
    // given; it is refused, but only after the scan so that "-h" wins.
    const path_option* too_long = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr) continue;
        // "-h" exits at once, before any too-long option is reported.
        if (starts_with(argument, "-h")) show_usage(usage);
        for (const path_option& option : PATH_OPTIONS) {
            if (!starts_with(argument, option.prefix)) continue;
            const char* text = argument + std::strlen(option.prefix);
            char* field = reinterpret_cast<char*>(options) + option.field_offset;
            std::size_t length = std::strlen(text);
            // The field must also hold the terminator: an 80-byte "-if:" field takes at most 79
            // characters, so an 80-character value is refused.
            if (length >= option.field_size) {
                // Only the first refused option is reported, but scanning goes on so a later "-h"
                // still shows the usage.
                if (too_long == nullptr) too_long = &option;
                break;
            }
            // The whole field is cleared first, so a shorter later occurrence leaves no tail of an
            // earlier one and the copy stays terminated.
            std::memset(field, 0, option.field_size);
            std::memcpy(field, text, length);
            break;
        }
    }
    if (too_long != nullptr) {
        std::fprintf(stderr, "Option %s is too long: at most %zu characters\n", too_long->prefix,
                     too_long->field_size - 1);
        std::exit(1);
    }
}

void check_help_option(int argc, const char* const argv[], usage_routine usage) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && starts_with(argv[i], "-h")) show_usage(usage);
    }
}

bool parse_log_keyword(const char* value, log_target* target) {
    struct log_choice {
        const char* word;
        uint8_t to_file;
        uint8_t to_terminal;
    };
    // Words are matched exactly, case included, so "both" gives false.
    static constexpr log_choice CHOICES[] = {{"BOTH", 1, 1}, {"FILE", 1, 0}, {"TERM", 0, 1}, {"NONE", 0, 0}};
    if (value == nullptr) return false;
    for (const log_choice& choice : CHOICES) {
        if (std::strcmp(value, choice.word) == 0) {
            target->to_file = choice.to_file;
            target->to_terminal = choice.to_terminal;
            return true;
        }
    }
    return false;
}

void open_program_log(log_target* target, const char* program, bool append) {
    // Without to_file, target->file is not touched.
    if (target->to_file) target->file = open_log_file(program, append);
}

void log_line(const log_target* target, const char* text) {
    if (target == nullptr) {
        std::fputs(text, stderr);
        return;
    }
    if (target->to_terminal) std::fputs(text, stderr);
    if (target->to_file && target->file != nullptr) {
        std::fputs(text, target->file);
        std::fflush(target->file);
    }
}

void set_log_writer(log_writer writer, const log_target* target) {
    // A null writer falls back to log_line; the target may stay null.
    current_writer = writer != nullptr ? writer : log_line;
    current_target = target;
}

log_writer current_log_writer() { return current_writer; }

const log_target* current_log_target() { return current_target; }

int32_t log_status_callback(status_code code, int32_t count_word, const status_arg args[4]) {
    const char* text = message_text_static(code, count_word, args);
    // Two bytes more than the limit, for the newline and the terminator: a 200-character text
    // becomes 165 characters, "\n" and "\0", 167 bytes.
    char line[LOG_MESSAGE_LIMIT + 2];
    std::size_t length = std::strlen(text);
    if (length > LOG_MESSAGE_LIMIT) length = LOG_MESSAGE_LIMIT;
    std::memcpy(line, text, length);
    line[length] = '\n';
    line[length + 1] = '\0';
    current_writer(current_target, line);
    return 1;
}

int parse_device_option(int argc, const char* const argv[], int32_t* device) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // 8 is the length of "-device:".
        if (argument == nullptr || std::strncmp(argument, "-device:", 8) != 0) continue;
        const char* text = argument + 8;
        long value = 0;
        // from_chars rejects a leading "+" and blanks; "12x" stops at "x" and "" leaves end at
        // text, so both are refused, as is a number too large for long.
        const auto [end, error] = std::from_chars(text, text + std::strlen(text), value, 10);
        // The first bad value returns -1 at once, although an earlier valid one has already been
        // stored in *device.
        if (error != std::errc() || end == text || *end != '\0' || value < 0 || value > INT32_MAX) {
            std::fprintf(stderr, "Option -device: needs a device number, not '%s'\n", text);
            return -1;
        }
        *device = static_cast<int32_t>(value);
    }
    // Also 0 when no "-device:" argument was found.
    return 0;
}
