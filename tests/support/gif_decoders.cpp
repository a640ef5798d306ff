/*
 * Decodes a GIF with two outside tools and brings both results to one form. with_giftopnm pipes
 * giftopnm through ppmtoppm and parses the raw PPM. with_pil runs a python3 script that prints
 * width, height and comment length on one line, then the comment bytes, then the RGB bytes. Each
 * fills a decoded record and sets ok only once the pixel bytes are all there. temp_dir, write_file
 * and read_file handle the files that tests pass to these decoders.
 */
#include "support/gif_decoders.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "support/run_command.h"

namespace gifcheck {

namespace {

// A raw PPM (P6, maxval 255) into d.
void parse_ppm(const std::string& bytes, decoded* d) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> d->width >> d->height >> maxval;
    // Consumes the single whitespace byte after maxval, so that tellg then points at the first
    // pixel byte.
    in.get();
    if (magic != "P6" || maxval != 255) {
        d->error = "not a raw 8-bit PPM: " + magic;
        return;
    }
    // A 4 x 2 image needs 24 bytes; any bytes after them are ignored.
    const std::size_t count = static_cast<std::size_t>(d->width) * d->height * 3;
    const std::size_t at = static_cast<std::size_t>(in.tellg());
    if (bytes.size() < at + count) {
        d->error = "short PPM";
        return;
    }
    d->rgb.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
    d->ok = true;
}

}  // namespace

decoded with_giftopnm(const std::string& path) {
    decoded d;
    std::string out;
    // ppmtoppm makes a pixmap of whatever kind giftopnm chose.
    if (run_command("giftopnm '" + path + "' 2>/dev/null | ppmtoppm 2>/dev/null", &out) != 0) {
        d.error = "giftopnm failed";
        return d;
    }
    parse_ppm(out, &d);
    return d;
}

decoded with_pil(const std::string& path) {
    decoded d;
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "c = im.info.get('comment', b'')\n"
        "rgb = im.convert('RGB')\n"
        "sys.stdout.buffer.write(b'%d %d %d\\n' % (im.size[0], im.size[1], len(c)) + c + rgb.tobytes())\n";
    std::string out;
    if (run_command("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>/dev/null", &out) != 0) {
        d.error = "PIL failed";
        return d;
    }
    const std::size_t newline = out.find('\n');
    if (newline == std::string::npos) {
        d.error = "PIL printed nothing";
        return d;
    }
    std::size_t comment_length = 0;
    std::istringstream head(out.substr(0, newline));
    // The header line holds width, height and comment length, so "3 2 5" means a five-byte comment
    // followed by 18 pixel bytes.
    head >> d.width >> d.height >> comment_length;
    d.comment = out.substr(newline + 1, comment_length);
    const std::size_t at = newline + 1 + comment_length;
    d.rgb.assign(out.begin() + static_cast<long>(at), out.end());
    // Requires exactly width x height x 3 bytes after the comment, so output that is too long
    // fails as well as output that is too short.
    d.ok = d.rgb.size() == static_cast<std::size_t>(d.width) * d.height * 3;
    if (!d.ok) d.error = "PIL gave a short image";
    return d;
}

temp_dir::temp_dir() {
    char name[] = "/tmp/gifcheck_XXXXXX";
    // When mkdtemp fails, path stays empty, at() then builds names relative to the working
    // directory, and the destructor removes nothing.
    if (mkdtemp(name) != nullptr) path = name;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace gifcheck
