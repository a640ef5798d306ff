// The converter front end: what every program's main file does the same way.
//
// Start-up order of a program (its main file stays a thin shell):
//
//   begin_program();
//   setlocale(LC_ALL, "");
//   parse_program_options(argc, argv, &options);      // or check_help_option,
//                                                     // or the program's own parser
//   <program>_read_conf(&conf);                       // read_config_file (config_file.h)
//                                                     // with the program's keyword table
//   open_program_log(&conf.log, "<program>", conf.append);
//   set_log_writer(log_line, &conf.log);              // or the program's own writer
//   init_signals(log_status_callback, "<program>");   // signals.h, ten programs
//   ... work ...; exit 0 on success, 1 on failure.
#pragma once

#include "base/status.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The option record of the programs that take paths; zero-filled before
// parsing, so an option that is not given leaves an empty text.
struct program_options {
    char input_file[80];    // "-if:", at most 79 characters
    char input_path[160];   // "-ip:", at most 159 characters
    char output_path[160];  // "-op:", at most 159 characters
};
static_assert(sizeof(program_options) == 400);
static_assert(offsetof(program_options, input_file) == 0);
static_assert(offsetof(program_options, input_path) == 80);
static_assert(offsetof(program_options, output_path) == 240);

// A program's usage routine: prints the usage on standard error and ends the
// program with status 1.  Should one return, the caller ends the program
// with status 1 itself.
using usage_routine = void (*)();

// The first start-up step of every program.  A write past a file-size limit
// (ulimit -f, as batch systems set it) then fails with EFBIG, "File too
// large", and the run takes its failure path as under a full disk, where
// SIGXFSZ would have killed it with its temporaries in place; and the
// message catalogues are opened while descriptors and memory are still to
// be had, so that a status reported after either has run out reads as text.
void begin_program();

// The common usage text ("Options: -help" and "(all other arguments
// ignored)") on standard error, then exit status 1.
[[noreturn]] void print_usage();

// Zero-fills the options, then looks at every argument after the program
// name in order.  An argument beginning with "-h" calls usage.  "-if:",
// "-ip:" and "-op:" take the rest of the argument; a later occurrence
// replaces an earlier one.  Every other argument is ignored.  An option text
// too long for its field is reported on standard error and ends the program
// with status 1 (after the scan, so "-h" anywhere still shows the usage).
void parse_program_options(int argc, const char* const argv[], program_options* options,
                           usage_routine usage = print_usage);

// The origin-0 device number of the last "-device:#" argument, into
// *device (left alone when there is none).  A value that is not a whole
// decimal number from 0 to 2147483647 is reported on standard error as
// "Option -device: needs a device number, not '<text>'" and gives -1;
// otherwise 0.
int parse_device_option(int argc, const char* const argv[], int32_t* device);

// For the programs that take no options: an argument beginning with "-h"
// calls usage; all others are ignored.
void check_help_option(int argc, const char* const argv[], usage_routine usage = print_usage);

// A program's log switches and its open log file.
struct log_target {
    uint8_t to_file;      // write log lines to the log file
    uint8_t to_terminal;  // write log lines to standard error
    FILE* file;           // the open log file, valid while to_file is set
};

// Sets the switches from the value of a LOG keyword: "BOTH", "FILE", "TERM"
// or "NONE".  Any other value (or none) changes nothing and gives false.
bool parse_log_keyword(const char* value, log_target* target);

// When to_file is set, opens the log file "<program>.log" under NIMB_LOG or
// "/tmp/" (open_log_file, logfile.h) into target->file; a failure ends the
// program with status 1.
void open_program_log(log_target* target, const char* program, bool append);

// Writes the text as it is (no newline added) to standard error when
// to_terminal is set, then to the log file, flushed, when to_file is set.
// Without a target the text goes to standard error.
void log_line(const log_target* target, const char* text);

// A program's log writer: log_line, log_line_timestamped, or the program's
// own writer (which may ignore the target and use its own configuration).
using log_writer = void (*)(const log_target* target, const char* text);

// Chooses the writer and target that log_status_callback hands its lines
// to.  Until it is called they are log_line and no target (standard error).
void set_log_writer(log_writer writer, const log_target* target);

// The writer and target chosen by set_log_writer.
log_writer current_log_writer();
const log_target* current_log_target();

// Longest message text that log_status_callback passes on.
inline constexpr std::size_t LOG_MESSAGE_LIMIT = 165;

// The message callback most programs register with init_signals: the text of
// the code (message_text_static with the whole count word), cut to 165
// characters, with "\n" appended, handed to the log writer.  Returns 1.
int32_t log_status_callback(status_code code, int32_t count_word, const status_arg args[4]);
