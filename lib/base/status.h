// Status codes, the status text ring, message texts and the status reporter.
//
// A status_code is 1 for success; any other value is
//   facility << 16 | slot << 11 | message number
// with the facility in bits 16-23 (it selects the message catalogue), the
// slot (1-31) of an attached context text in bits 11-15 and the message
// number in bits 0-10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

using status_code = int32_t;

inline constexpr status_code STATUS_OK = 1;

// Facility numbers.
inline constexpr int FACILITY_SETUP = 103;       // setup-file library
inline constexpr int FACILITY_BASE = 107;        // base library and the errno map
inline constexpr int FACILITY_PROJECTION = 115;  // map projections
inline constexpr int FACILITY_PRODUCT = 204;     // colour scales, pixel mapping, raw-product writing

inline constexpr status_code make_status(int facility, int number) {
    return static_cast<status_code>((facility & 0xFF) << 16 | (number & 0x7FF));
}
inline constexpr int status_facility(status_code code) { return (code >> 16) & 0xFF; }
inline constexpr int status_number(status_code code) { return code & 0x7FF; }
inline constexpr int status_slot(status_code code) { return (code >> 11) & 0x1F; }
// The code without its attached-text slot, for comparisons.
inline constexpr status_code status_base(status_code code) { return code & ~(0x1F << 11); }
inline constexpr bool status_ok(status_code code) { return code == STATUS_OK; }

// One argument word that travels with a status code: an integer, or the
// address of a text (a signal's name, a variable's name).  The kind is kept
// so that message formatting never takes an integer for an address.
struct status_arg {
    enum kind_t : uint8_t { integer = 0, text = 1 };
    kind_t kind = integer;
    int64_t number = 0;
    const char* str = nullptr;

    constexpr status_arg() = default;
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    constexpr status_arg(T v) : kind(integer), number(static_cast<int64_t>(v)) {}
    constexpr status_arg(const char* s) : kind(text), str(s) {}
    constexpr status_arg(char* s) : kind(text), str(s) {}
};

// Flag in the high half of the count word: the program exits after this report.
inline constexpr int32_t STATUS_EXIT_NOTICE = 0x40000;

// The routine a program registers (through init_signals) to receive every
// reported status.  The count word's low 16 bits are the number of argument
// words (at most 4 are used); its high 16 bits are flags passed on untouched.
using message_callback = int32_t (*)(status_code code, int32_t count_word, const status_arg args[4]);

// Size of a composed message text: 159 characters of message, " <", 79
// characters of attached text, ">" and the terminator.
inline constexpr std::size_t MESSAGE_TEXT_SIZE = 242;

// Size of one ring slot's text, terminator included.
inline constexpr std::size_t STATUS_TEXT_SIZE = 80;

void report_status(status_code code);
void report_status_args(status_code code, int32_t count_word, status_arg a1 = {}, status_arg a2 = {},
                        status_arg a3 = {}, status_arg a4 = {});

// Composes the text of a code into text (at least MESSAGE_TEXT_SIZE bytes)
// and returns text.  args may be null when count selects no arguments.
// The text comes from the facility's catalogue (NIMB_NLS) or, without an
// entry, from "Message #%d, Facility #%d." with the words added; a catalogue
// text is formatted only when each conversion is a plain one (d i u x X o c s
// %, no '*', '$' or 'n') matching its word's kind, otherwise the fallback
// text is used.
char* message_text(status_code code, int32_t count, const status_arg* args, char* text);

// Opens the catalogues of every facility in use now, rather than at the
// first text each needs: a program calls it at start-up, so that a status
// reported once descriptors or memory have run out still reads as text.
void open_message_catalogues();
// The same into one module-level buffer that the next call overwrites.
const char* message_text_static(status_code code, int32_t count, const status_arg* args);

// Whether a caller's printf format takes exactly count texts: every
// conversion a plain "%s" (flags, width and precision allowed, never "*" or
// "$"), plus any "%%".  Checked with the same parser as message texts.
bool format_takes_texts(const char* format, int count);

// Stores a context text in the next ring slot and returns the code with that
// slot (a slot the code already named is replaced).  count 1: text_or_format
// is the text; count 2-4: it is a format and w1..w3 its arguments, checked as
// in message_text (a format that does not pass is stored as it stands).
// count 0: the code is returned unchanged.  Texts keep at most 79 printable
// characters.
status_code attach_status_text(status_code code, int32_t count, status_arg text_or_format = {},
                               status_arg w1 = {}, status_arg w2 = {}, status_arg w3 = {});

// The context text attached to the code as message_text shows it: the
// slot's text, "Text-Lost" when the slot was reused for another code since,
// or "" when the code carries no slot.
const char* attached_text_of(status_code code);

status_code status_from_errno(int errno_value);
status_code status_from_errno_text(int errno_value, int32_t count, status_arg text_or_format = {},
                                   status_arg w1 = {}, status_arg w2 = {}, status_arg w3 = {});

// The registered message callback (null when none).  init_signals sets it.
void set_message_callback(message_callback callback);
message_callback registered_message_callback();

// Set by a routine that has reported why the program ends and then ends it
// itself (the signal handler, the memory guard), before it calls exit(), so
// that an exit handler can tell such an exit from one that a library made
// without a word.
void note_reported_exit();
bool reported_exit_started();
