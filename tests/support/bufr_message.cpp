// BUFR test helpers: ecCodes overlay and message envelope.
#include "support/bufr_message.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Creates each prefix of path in turn with mode 0700, accepting directories that already exist.
// For example, "a/b" makes "a/" and then "a/b/". A leading slash yields an empty first part, which
// adds "/" to built without calling mkdir.
bool make_dirs(const std::string& path) {
    std::string built;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        built += part + "/";
        if (part.empty()) continue;
        if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// F takes one digit, X two and Y three, zero-padded, so (3, 1, 1) gives "301001". The buffer holds
// six digits and the terminator when the values fit those widths.
std::string six_digits(int f, int x, int y) {
    char text[8];
    std::snprintf(text, sizeof text, "%d%02d%03d", f, x, y);
    return text;
}

// Writes the low octets bytes of value, most significant first: value 24 with 3 octets gives 00 00
// 18.
void put(std::vector<uint8_t>* out, uint32_t value, int octets) {
    for (int i = octets - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

bool make_eccodes_overlay(const std::string& descr_path, const std::string& overlay, int centre, int sub_centre,
                          int local_version) {
    std::ifstream in(descr_path);
    if (!in) return false;
    const std::string dir = overlay + "/bufr/tables/0/local/" + std::to_string(local_version) + "/" +
                            std::to_string(centre) + "/" + std::to_string(sub_centre);
    if (!make_dirs(dir)) return false;
    // Both files are created before any input is parsed, so they exist even when the description
    // has no entries.
    std::ofstream elements(dir + "/element.table");
    std::ofstream sequences(dir + "/sequence.def");
    elements << "#code|abbreviation|type|name|unit|scale|reference|width|crex_unit|crex_scale|crex_width\n";
    std::string section;
    std::string line;
    std::string open_sequence;
    std::vector<std::string> members;
    // Writes the open sequence as a quoted name followed by its bracketed members, then resets.
    // When no sequence is open it does nothing, so calling it before the first sequence and once
    // at the end is harmless.
    auto flush = [&]() {
        if (open_sequence.empty()) return;
        sequences << "\"" << open_sequence << "\" = [ ";
        for (std::size_t i = 0; i < members.size(); ++i) sequences << (i ? ", " : "") << members[i];
        sequences << " ]\n";
        open_sequence.clear();
        members.clear();
    };
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // A line starting with a dot switches the section. Entries in sections other than the two
        // below are ignored.
        if (line[0] == '.') {
            section = line;
            continue;
        }
        std::stringstream words(line);
        if (section == ".descriptors") {
            int f, x, y, scale, width;
            std::string name, reference, unit;
            // The reference is kept as text and written out unchanged. The unit is the rest of the
            // line and may contain spaces.
            words >> f >> x >> y >> name >> scale >> reference >> width;
            std::getline(words >> std::ws, unit);
            // ecCodes keys are one word of letters and digits.
            std::string key = "e" + six_digits(f, x, y);
            // The type is double only for a positive scale. Unit, scale and width are repeated for
            // the three crex columns.
            elements << six_digits(f, x, y) << "|" << key << "|" << (scale > 0 ? "double" : "long") << "|" << name << "|"
                     << unit << "|" << scale << "|" << reference << "|" << width << "|" << unit << "|" << scale << "|"
                     << width << "\n";
        } else if (section == ".sequences") {
            std::vector<int> n;
            int v;
            while (words >> v) n.push_back(v);
            // A line of six or more numbers closes the previous sequence and opens a new one: the
            // first three numbers name it and the next three are its first member. A line of three
            // numbers adds a member, and any other count is ignored.
            if (n.size() >= 6) {
                flush();
                open_sequence = six_digits(n[0], n[1], n[2]);
                members.push_back(six_digits(n[3], n[4], n[5]));
            } else if (n.size() == 3) {
                members.push_back(six_digits(n[0], n[1], n[2]));
            }
        }
    }
    // The last sequence has no following header line to close it, so it is flushed here.
    flush();
    // The stream states report whether the files opened and every write succeeded.
    return static_cast<bool>(elements) && static_cast<bool>(sequences);
}

std::string eccodes_overlay_env(const std::string& overlay) {
    // The overlay comes first in the colon-separated search path. The trailing space lets the text
    // sit directly before a command.
    return "ECCODES_DEFINITION_PATH=" + overlay + ":/usr/share/eccodes/definitions ";
}

std::vector<uint8_t> wrap_bufr_message(const std::vector<uint8_t>& section3, const std::vector<uint8_t>& section4,
                                       const bufr_envelope& e) {
    std::vector<uint8_t> s1;
    // Section 1 adds up to 24 octets: 17 octets of fields here, then six spaces and a zero.
    put(&s1, 24, 3);
    put(&s1, 0, 1);  // master table
    put(&s1, static_cast<uint32_t>(e.centre), 2);
    put(&s1, 0, 1);  // update sequence number
    put(&s1, 0, 1);  // no section 2
    put(&s1, 6, 1);  // data category: radar
    put(&s1, 0, 1);
    put(&s1, static_cast<uint32_t>(e.master_version), 1);
    put(&s1, static_cast<uint32_t>(e.local_version), 1);
    // The year of the century, with a century year giving 100: 2004 gives 4 and 2000 gives 100.
    put(&s1, static_cast<uint32_t>((e.year - 1) % 100 + 1), 1);
    put(&s1, static_cast<uint32_t>(e.month), 1);
    put(&s1, static_cast<uint32_t>(e.day), 1);
    put(&s1, static_cast<uint32_t>(e.hour), 1);
    put(&s1, static_cast<uint32_t>(e.minute), 1);
    for (int i = 0; i < 6; ++i) s1.push_back(0x20);
    s1.push_back(0);

    // Section 0 is 8 octets and section 5 is 4. With sections 3 and 4 of 10 and 20 octets, the
    // total is 8 + 24 + 10 + 20 + 4 = 66.
    const uint32_t total = static_cast<uint32_t>(8 + s1.size() + section3.size() + section4.size() + 4);
    std::vector<uint8_t> message = {'B', 'U', 'F', 'R'};
    put(&message, total, 3);
    message.push_back(2);
    message.insert(message.end(), s1.begin(), s1.end());
    message.insert(message.end(), section3.begin(), section3.end());
    message.insert(message.end(), section4.begin(), section4.end());
    for (char c : std::string("7777")) message.push_back(static_cast<uint8_t>(c));
    return message;
}

// Scans line by line and relies on each key and each value sitting on a line of its own. A value
// pairs with the most recent key, and that key is then cleared, so a value with no key of its own
// is skipped.
std::vector<std::pair<std::string, double>> bufr_dump_values(const std::string& json) {
    std::vector<std::pair<std::string, double>> pairs;
    std::istringstream in(json);
    std::string line;
    std::string key;
    while (std::getline(in, line)) {
        const std::size_t k = line.find("\"key\" : \"");
        if (k != std::string::npos) {
            // The number 9 is the length of the key marker including its opening quote; the 10
            // below is the length of the value marker.
            key = line.substr(k + 9, line.find('"', k + 9) - (k + 9));
            continue;
        }
        const std::size_t v = line.find("\"value\" : ");
        if (v == std::string::npos || key.empty() || key == "subsetNumber") continue;
        std::string text = line.substr(v + 10);
        if (!text.empty() && text.back() == ',') text.pop_back();
        // A null value becomes NaN. Other text goes to strtod, which gives 0 for text it cannot
        // read.
        const double value = text == "null" ? std::nan("") : std::strtod(text.c_str(), nullptr);
        if (key == "associatedField" && !pairs.empty()) {
            // Moves the field before the element printed just ahead of it. Pairs ending (e, 5),
            // followed by associatedField 1, become (associatedField, 1), (e, 5).
            pairs.insert(pairs.end() - 1, {key, value});
        } else {
            pairs.emplace_back(key, value);
        }
        key.clear();
    }
    return pairs;
}
