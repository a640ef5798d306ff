// The checked formatter of catalogue texts, and escape_string /
// unescape_string.  Input: a byte with the word count (low 3 bits, 0..4) and
// the output size (next bits), a byte of word kinds (bit i set: word i is a
// text), four 8-byte numbers, then NUL-separated texts: the format first,
// then the text words.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/status_format.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    constexpr std::size_t FIXED = 2 + 4 * 8;
    if (size < FIXED) return 0;
    const int count = data[0] & 7;
    if (count > 4) return 0;
    const std::size_t out_size = static_cast<std::size_t>(data[0] >> 3) * 8;  // 0 .. 248
    const uint8_t kinds = data[1];

    // The texts, each its own terminated string.
    std::vector<std::string> texts;
    std::string current;
    for (std::size_t i = FIXED; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    texts.push_back(current);

    status_arg args[4];
    std::size_t next_text = 1;
    for (int i = 0; i < 4; ++i) {
        if ((kinds >> i & 1) != 0) {
            args[i] = next_text < texts.size() ? texts[next_text++].c_str() : static_cast<const char*>(nullptr);
        } else {
            int64_t number = 0;
            std::memcpy(&number, data + 2 + 8 * i, 8);
            args[i] = number;
        }
    }
    std::vector<char> out(out_size + 1, '\x7f');
    const bool formatted = format_checked(out.data(), out_size, texts[0].c_str(), count, args);
    // Nothing is written past the size given, and a formatted text is terminated.
    if (out[out_size] != '\x7f') std::abort();
    if (formatted && out_size > 0 && std::memchr(out.data(), '\0', out_size) == nullptr) std::abort();

    // Escapes: into a bounded buffer and back.
    const std::string& text = texts[0];
    const int room = static_cast<int>(out_size) + 1;
    std::vector<char> escaped(static_cast<std::size_t>(room) + 1, '\x7f');
    escape_string(escaped.data(), text.c_str(), room);
    if (escaped[static_cast<std::size_t>(room)] != '\x7f') std::abort();
    std::vector<char> back(static_cast<std::size_t>(room) + 1, '\x7f');
    unescape_string(back.data(), text.c_str(), room);
    if (back[static_cast<std::size_t>(room)] != '\x7f') std::abort();
    return 0;
}
