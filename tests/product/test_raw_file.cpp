// The ingest-to-raw writer, checked with the independent fixtures: ingest
// files from the ingest builder go in, raw_walk checks the records that come
// out and decodes every ray, which must equal the stored rays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/mapfile.h"
#include "base/status_codes.h"
#include "product/product_records.h"
#include "product/raw_file.h"
#include "product/value_coding.h"
#include "support/ingest_builder.h"
#include "support/raw_builder.h"
#include "support/raw_walk.h"

namespace {

namespace fs = std::filesystem;
using words = std::vector<uint16_t>;

// Each test gets a fresh temporary directory whose only intended entry is the output file, so the
// failure tests can count directory entries to see that nothing else was left behind; tests clear
// single sweep flags to leave sweeps out.
class RawWriter : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/raw_writer_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        out = dir + "/volume.raw";
        // Any non-zero byte selects a sweep, so all INGEST_MAX_SWEEPS sweeps are written until a
        // test clears one, as SkippedSweepFlag does with flags[1] for sweep 2.
        std::memset(flags, 1, sizeof flags);
    }
    void TearDown() override {
        // Ingest sets are removed through rawtest::remove_ingest, separately from the output
        // directory, including the sets of calls whose write failed.
        for (const auto& s : sets) rawtest::remove_ingest(s);
        fs::remove_all(dir);
    }

    // Builds the ingest files of v and writes the raw product of them;
    // spoil, when given, changes the built files first (it gets their prefix).
    status_code write(const rawtest::ingest_volume& v, int32_t mode = 0,
                      const std::function<void(const std::string&)>& spoil = nullptr) {
        // The set is recorded before anything can fail, so TearDown removes it even when spoil or
        // a later assertion stops the test.
        sets.push_back(rawtest::build_ingest(v));
        if (spoil) spoil(sets.back().prefix);
        // The ingest header comes from the builder's bytes, not from the files on disk, so a
        // spoiled file changes only what write_raw_from_ingest reads through the prefix.
        ingest = le::object_from<ingest_header>(sets.back().header);
        // Reset on each call so that tests writing several times in a loop, such as
        // ConversionModes, start from the same product configuration.
        product = product_header{};
        init_product_configuration(&product.config, &ingest.config.volume_time, "VOLTEST");
        // 15 is the RAW product type, the value expect_round_trip later reads at product-header
        // offset 24.
        product.config.product_type = 15;
        // 0 leaves bin widths as stored; ConversionModes uses 1 for 8-bit to 16-bit and 2 for
        // 16-bit to 8-bit.
        product.config.specific.raw.width_conversion = mode;
        // Returns the writer's status; the tests treat 1 as success.
        return write_raw_from_ingest(out.c_str(), sets.back().prefix.c_str(), &product, &ingest, flags,
                                     "ufimport        ", 0);
    }

    // raw_walk passes and every ray of every written sweep equals the
    // stored one; sweep headers are those of the files present.
    void expect_round_trip(const rawtest::ingest_volume& v, const std::vector<int>& sweeps) {
        const auto w = rawtest::raw_walk(out);
        ASSERT_TRUE(w.ok) << w.error;
        ASSERT_EQ(w.sweeps.size(), sweeps.size());
        // The walk reports a sweep's types in ascending order, so the volume's types are sorted
        // before comparing; sweep headers and ray lists are expected in this same order.
        std::vector<int> types = v.types;
        std::sort(types.begin(), types.end());
        int files = 0;
        int64_t total = 0;
        for (size_t i = 0; i < sweeps.size(); ++i) {
            const auto& sw = w.sweeps[i];
            SCOPED_TRACE(testing::Message() << "sweep " << sweeps[i]);
            EXPECT_EQ(sw.number, sweeps[i]);
            ASSERT_EQ(sw.types, types);
            std::vector<le::bytes> headers;
            for (int t : types)
                for (const auto& f : v.files)
                    if (f.sweep == sweeps[i] && f.data_type == t && !f.missing) {
                        headers.push_back(rawtest::sweep_header_bytes(v, f));
                        // Sums the 32-bit field at byte 4 of every expected sweep header; record 1
                        // must hold this total at ingest-header offset 96.
                        total += le::get_i32(headers.back(), 4);
                    }
            files += static_cast<int>(headers.size());
            EXPECT_EQ(sw.headers, headers);
            for (size_t k = 0; k < types.size(); ++k) {
                EXPECT_EQ(sw.rays[k], rawtest::expected_rays(v, sweeps[i], types[k])) << "type " << types[k];
            }
        }
        // Record 1: the ingest header with the file count and total size.
        EXPECT_EQ(le::get_i16(w.ingest_header, 12 + 80), files);
        EXPECT_EQ(le::get_i32(w.ingest_header, 12 + 84), total);
        // Record 0: a RAW header completed from the ingest header.
        EXPECT_EQ(le::get_u16(w.product_header, 24), 15);
        // The size field at offset 4 covers the whole file in 6144-byte records: 4 records give
        // 24576.
        EXPECT_EQ(le::get_i32(w.product_header, 4), static_cast<int32_t>(w.records * 6144));
        // Mask word 0 at product offset 176 is copied from ingest offset 628 (492 + 136).
        EXPECT_EQ(le::get_u32(w.product_header, 176), le::get_u32(w.ingest_header, 492 + 136));
        EXPECT_EQ(le::get_u32(w.product_header, 440), v.latitude);
        EXPECT_EQ(le::get_text(w.product_header, 332, 16), "ufimport        ");
        // The writer is called with 0 as its last argument, so the stored height is the plain sum
        // of ground and antenna heights.
        EXPECT_EQ(le::get_i16(w.product_header, 616), v.ground_height + v.antenna_height);
    }

    std::string dir, out;
    char flags[INGEST_MAX_SWEEPS];
    std::vector<rawtest::ingest_set> sets;
    ingest_header ingest;
    product_header product;
};

TEST_F(RawWriter, TwoSweepsOfTwoTypes) {
    // Two sweeps of types 2 and 3, eight rays of 16 bins per file.
    auto v = rawtest::simple_volume(2, {2, 3}, 8, 16);
    // A pointer to an odd offset (one byte into the first ray, where the bin
    // count reads as 0): a 12-byte ray taken from an unaligned place.
    v.files[1].forced_pointers[7] = 2;
    ASSERT_EQ(write(v), 1);
    expect_round_trip(v, {1, 2});
    // Small sweeps: one record each.
    EXPECT_EQ(fs::file_size(out), 4u * 6144);
}

TEST_F(RawWriter, RaysThatStraddleRecords) {
    // Twelve rays of 1000 bins per type code to far more than one 6144-byte record, so items must
    // continue across record boundaries.
    auto v = rawtest::simple_volume(3, {2, 3, 4}, 12, 1000, 3);
    v.files[1].slots[5].reset();  // an empty slot
    // 999 one-byte bins leave the last 16-bit word half filled.
    v.files[7].slots[11]->bins.pop_back();  // an odd bin count
    ASSERT_EQ(write(v), 1);
    expect_round_trip(v, {1, 2, 3});
}

TEST_F(RawWriter, SweepOfExactlyOneRecordOfItemsGetsNoPadding) {
    // One type, four rays of 1498 non-zero bins: each ray codes as 1514
    // bytes, so 76 + 4 x 1514 = 6132 bytes fill one record exactly.
    auto v = rawtest::simple_volume(2, {2}, 4, 1498);
    // All bins are non-zero so the coding finds no zero runs; 1498 one-byte bins pack into 749
    // words, 755 with the 6-word ray header, which the coding brings to 1514 bytes.
    for (auto& f : v.files)
        for (size_t i = 0; i < f.slots.size(); ++i) {
            auto& r = *f.slots[i];
            // Azimuths step by 16384, a quarter of the 16-bit range, and times by one, so every
            // ray differs.
            r.azimuth = static_cast<uint16_t>(100 + i * 16384);
            r.time = static_cast<uint16_t>(i + 1);
            r.bins.assign(1498, static_cast<uint8_t>(7 + i));
        }
    ASSERT_EQ(write(v), 1);
    expect_round_trip(v, {1, 2});
    // Walked again to read the coded item sizes, which expect_round_trip does not check.
    const auto w = rawtest::raw_walk(out);
    size_t items = 0;
    for (size_t b : w.sweeps[0].coded_bytes) items += b;
    // The coded sizes include the sweep header item, since the four rays alone come to 6056 bytes.
    EXPECT_EQ(items, 6132u);
    EXPECT_EQ(w.records, 4u);  // sweep 1 in record 2, sweep 2 in record 3
}

TEST_F(RawWriter, EmptyMaskGivesTheTwoHeaderRecords) {
    auto v = rawtest::simple_volume(2, {2}, 4, 16);
    // With no data types only record 0 (product header) and record 1 (ingest header) are written:
    // 2 x 6144 = 12288 bytes.
    v.types.clear();
    ASSERT_EQ(write(v), 1);
    EXPECT_EQ(fs::file_size(out), 12288u);
    const auto w = rawtest::raw_walk(out);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(le::get_i32(w.product_header, 4), 12288);
    EXPECT_TRUE(w.sweeps.empty());
}

TEST_F(RawWriter, SkippedSweepFlag) {
    const auto v = rawtest::simple_volume(3, {2, 3}, 6, 40);
    // Clearing sweep 2's flag leaves it out; the written sweeps keep their own numbers, 1 and 3.
    flags[1] = 0;
    ASSERT_EQ(write(v), 1);
    expect_round_trip(v, {1, 3});
}

TEST_F(RawWriter, TypeMissingInOneSweep) {
    auto v = rawtest::simple_volume(3, {2, 3, 4}, 6, 300);
    v.files[4].missing = true;  // sweep 2, V: no sweep header, end words in its ray positions
    ASSERT_EQ(write(v), 1);
    expect_round_trip(v, {1, 2, 3});
    const auto w = rawtest::raw_walk(out);
    // Three types less the missing one leave two sweep headers.
    EXPECT_EQ(w.sweeps[1].headers.size(), 2u);
    // Every ray position of the missing type decodes to an empty ray.
    for (const words& r : w.sweeps[1].rays[1]) EXPECT_TRUE(r.empty());
}

TEST_F(RawWriter, SweepCountIsBoundedByTheFortyFlags) {
    // Forty-one sweeps are built, but the flag array has INGEST_MAX_SWEEPS entries and the walk
    // must find only forty.
    const auto v = rawtest::simple_volume(41, {2}, 2, 4);
    ASSERT_EQ(write(v), 1);
    const auto w = rawtest::raw_walk(out);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.sweeps.size(), 40u);
}

// Words of a ray header and converted bins, as the writer must store them.
words converted_ray(const rawtest::ingest_ray& r, int bits_in, int type_in, const value_calib& calib) {
    // n counts bins of the input width: 50 bytes of 16-bit bins give 25.
    const int n = static_cast<int>(r.bins.size()) / (bits_in / 8);
    const le::bytes head = rawtest::ray_bytes(rawtest::ingest_ray{r.azimuth, r.elevation, r.time, {}, n}, 8);
    const int twin = data_type_twin(type_in);
    std::vector<uint8_t> out(static_cast<size_t>(n) * (data_type_bits(twin) / 8) + 2, 0);
    // Copying into 16-bit storage gives convert_twin_array a 2-byte-aligned source; the size
    // rounds up so an odd byte count still fits.
    std::vector<uint16_t> aligned((r.bins.size() + 1) / 2);
    std::memcpy(aligned.data(), r.bins.data(), r.bins.size());
    convert_twin_array(type_in, n, aligned.data(), out.data(), &calib);
    words w;
    for (size_t i = 0; i < 12; i += 2) w.push_back(le::get_u16(head, i));
    const size_t bytes = static_cast<size_t>(n) * (data_type_bits(twin) / 8);
    // Two bytes per word, low byte first; with an odd byte count the last word's high byte is 0,
    // so 25 bins written at 8 bits give 13 words.
    for (size_t i = 0; i < bytes; i += 2) w.push_back(static_cast<uint16_t>(out[i] | (i + 1 < bytes ? out[i + 1] << 8 : 0)));
    return w;
}

TEST_F(RawWriter, ConversionModes) {
    struct {
        const char* name;
        int32_t mode;
        std::vector<int> types;
        int bits;
        std::vector<int> written;
    } cases[] = {
        {"8-bit to 16-bit", 1, {2, 3}, 8, {9, 10}},
        {"16-bit to 8-bit", 2, {9, 10}, 16, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two sweeps of six 25-bin rays per type.
        auto v = rawtest::simple_volume(2, c.types, 6, 25, 11);
        for (auto& f : v.files) {
            f.bits_per_bin = c.bits;
            // For 16-bit input each stored byte b becomes the code b x 200 + 17, low byte first,
            // with 0 kept as 0; b = 3 gives 617, bytes 0x69 and 0x02.
            if (c.bits == 16)
                for (auto& slot : f.slots) {
                    std::vector<uint8_t> wide;
                    for (uint8_t b : slot->bins) {
                        const uint16_t code = b == 0 ? 0 : static_cast<uint16_t>(b * 200 + 17);
                        wide.push_back(static_cast<uint8_t>(code));
                        wide.push_back(static_cast<uint8_t>(code >> 8));
                    }
                    slot->bins = wide;
                }
        }
        // An empty slot in sweep 1's first type must stay an empty ray after conversion.
        v.files[0].slots[2].reset();
        // Each case starts without the output file of the case before.
        fs::remove(out);
        ASSERT_EQ(write(v, c.mode), 1);
        const auto w = rawtest::raw_walk(out);
        ASSERT_TRUE(w.ok) << w.error;
        ASSERT_EQ(w.sweeps.size(), 2u);
        value_calib calib;
        // Expected values use a calibration made from the volume's PRF, PRF ratio code, wavelength
        // and Nyquist mode.
        make_value_calib(&calib, v.prf, v.prf_ratio_code, v.wavelength, v.nyquist_mode, 0);
        for (size_t s = 0; s < 2; ++s) {
            ASSERT_EQ(w.sweeps[s].types, c.written);
            ASSERT_EQ(w.sweeps[s].headers.size(), 2u);
            for (size_t k = 0; k < 2; ++k) {
                const le::bytes& h = w.sweeps[s].headers[k];
                EXPECT_EQ(le::get_u16(h, 38), c.written[k]);
                // Offset 36 holds 24 minus the input width, which here is the written width: 16
                // after widening 8-bit bins, 8 after narrowing 16-bit ones.
                EXPECT_EQ(le::get_i16(h, 36), 24 - c.bits);
                for (const auto& f : v.files) {
                    // c.types[k] is the source of c.written[k], so only the file of this sweep and
                    // that source type supplies the expected rays.
                    if (f.sweep != static_cast<int>(s + 1) || f.data_type != c.types[k]) continue;
                    for (size_t i = 0; i < f.slots.size(); ++i) {
                        const words want = f.slots[i] ? converted_ray(*f.slots[i], c.bits, c.types[k], calib) : words{};
                        EXPECT_EQ(w.sweeps[s].rays[k][i], want) << "sweep " << s + 1 << " ray " << i;
                    }
                }
            }
        }
        // The product's RAW mask names the converted types.
        EXPECT_EQ(le::get_u32(w.product_header, 176), le::get_u32(w.ingest_header, 492 + 136));
    }
}

TEST_F(RawWriter, ConversionSkipsASourceWhoseTwinIsPresent) {
    // Type 9 is the twin of type 2; with 9 stored at 16 bits and mode 1, the target of converting
    // type 2 is already present.
    const auto v = rawtest::simple_volume(1, {2, 9}, 4, 10);
    auto v9 = v;
    for (auto& f : v9.files)
        if (f.data_type == 9) f.bits_per_bin = 16;
    ASSERT_EQ(write(v9, 1), 1);
    const auto w = rawtest::raw_walk(out);
    ASSERT_TRUE(w.ok) << w.error;
    // Only the stored type 9 is written, with its rays unchanged.
    ASSERT_EQ(w.sweeps[0].types, std::vector<int>{9});
    EXPECT_EQ(w.sweeps[0].rays[0], rawtest::expected_rays(v9, 1, 9));
}

// Each case damages one ray of a good volume; the writer must return the case's status, keep the
// earlier file at the output path and leave no other directory entry.
TEST_F(RawWriter, BadRaysFailAndLeaveNoFile) {
    struct {
        const char* name;
        void (*fault)(rawtest::ingest_volume&);
        status_code status;
    } cases[] = {
        {"pointer outside the file", [](rawtest::ingest_volume& v) { v.files[1].forced_pointers[3] = 1000000; },
         ST_RAW_BAD_RAY},
        {"negative pointer", [](rawtest::ingest_volume& v) { v.files[1].forced_pointers[3] = -40; }, ST_RAW_BAD_RAY},
        {"bins beyond the file", [](rawtest::ingest_volume& v) { v.files[2].slots[7]->bin_count = 3000; },
         ST_RAW_BAD_RAY},
        {"header beyond the file",
         [](rawtest::ingest_volume& v) {
             // The pointer names the last 4 bytes of the file.
             const auto bytes = rawtest::ingest_file_bytes(v, v.files[0]);
             v.files[0].forced_pointers[0] = static_cast<int32_t>(bytes.size() - (76 + 4 * 8) - 3);
         },
         ST_RAW_BAD_RAY},
        {"ray over 6156 bytes",
         [](rawtest::ingest_volume& v) { v.files[3].slots[0]->bins.assign(6150, 1); }, ST_RAW_BAD_RAY},
        {"item over 6132 bytes after coding",
         [](rawtest::ingest_volume& v) {
             // 6128 bins plus the 12-byte ray header are 6140 bytes, within the 6156-byte ray
             // limit, but those 3070 words already exceed the 6132 bytes an item may fill once
             // coded.
             v.files[3].slots[0]->bins.assign(6128, 1);
             v.files[3].slots[0]->azimuth = 5;
             v.files[3].slots[0]->elevation = 5;
             v.files[3].slots[0]->time = 5;
         },
         ST_RAW_ITEM_TOO_LONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier good file at the output path stays as it was.
        std::ofstream(out) << "earlier volume";
        auto v = rawtest::simple_volume(2, {2, 3}, 8, 16);
        c.fault(v);
        EXPECT_EQ(write(v), c.status);
        std::ifstream in(out);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "earlier volume");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file is left";
    }
}

// Only a missing ingest file is an absent type; one that is there but
// cannot be opened, read or converted would lose that type's rays, so the
// product is refused with the status naming the file.
TEST_F(RawWriter, IngestFilesThatCannotBeReadFailTheProduct) {
    // Each case spoils one built file, named by prefix, two-digit sweep and short type name; the
    // product must fail with that status and a message naming the path, keep the earlier output
    // and leave no temporary file.
    struct {
        const char* name;
        const char* file;  // the spoiled file: sweep and short type name
        void (*spoil)(const std::string& path);
        int32_t mode;
        status_code status;
    } cases[] = {
        {"a directory under the name", "02V",
         [](const std::string& path) {
             fs::remove(path);
             // A directory where the file should be gives ST_IMAP_NO_SIZE.
             fs::create_directory(path);
         },
         0, ST_IMAP_NO_SIZE},
        {"a link to itself", "01dBZ",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_symlink(path, path);
         },
         0, status_base(status_from_errno(ELOOP))},
        {"a link into a file", "01V",
         [](const std::string& path) {
             fs::remove(path);
             // /dev/null is not a directory, so a path through it fails with ENOTDIR.
             fs::create_symlink("/dev/null/x", path);
         },
         0, status_base(status_from_errno(ENOTDIR))},
        {"an empty file", "02dBZ", [](const std::string& path) { fs::resize_file(path, 0); }, 0, ST_IMAP_EMPTY},
        {"a file the width conversion refuses", "02dBZ", [](const std::string& path) { fs::resize_file(path, 40); },
         RAW_CONVERT_TO_16, ST_RAW_BAD_INGEST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(out) << "earlier volume";
        std::string spoiled;
        const status_code st = write(rawtest::simple_volume(2, {2, 3}, 8, 16), c.mode, [&](const std::string& prefix) {
            spoiled = prefix + c.file;
            c.spoil(spoiled);
        });
        // Only the base status is compared; the full status st gives the message text.
        EXPECT_EQ(status_base(st), c.status);
        const std::string text = message_text_static(st, 0, nullptr);
        EXPECT_NE(text.find(spoiled), std::string::npos) << text;
        std::ifstream in(out);
        std::string kept;
        std::getline(in, kept);
        EXPECT_EQ(kept, "earlier volume");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file is left";
    }
    // A dangling link is a file that is not there: the type is absent.
    auto v = rawtest::simple_volume(2, {2, 3}, 8, 16);
    // files[3] is sweep 2's second type, the 02V file the link takes the place of, so the expected
    // round trip treats it as absent.
    v.files[3].missing = true;
    // prefix + "gone" is never created, so the link at 02V points nowhere.
    ASSERT_EQ(write(v, 0, [](const std::string& prefix) { fs::create_symlink(prefix + "gone", prefix + "02V"); }), 1);
    expect_round_trip(v, {1, 2});
}

TEST_F(RawWriter, OutputThatCannotBeCreated) {
    const auto v = rawtest::simple_volume(1, {2}, 4, 16);
    // The directory chain does not exist, so the output cannot be created.
    out = dir + "/no/such/dir/volume.raw";
    EXPECT_EQ(write(v), ST_RAW_CREATE_FAILED);
}

TEST(RawWriterParts, MapDataTypeMask) {
    // Each pair is a source and its twin: mode 1 converts the first into the second, mode 2 the
    // second into the first.
    const int pairs[15][2] = {{1, 8},   {2, 9},   {3, 10},  {4, 11},  {5, 12},  {18, 23}, {14, 15}, {19, 20},
                              {16, 24}, {25, 26}, {27, 28}, {46, 47}, {48, 49}, {50, 51}, {52, 53}};
    for (const auto& p : pairs) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << p[0] << "/" << p[1] << " mode " << mode);
            const int source = mode == 1 ? p[0] : p[1];
            const int twin = mode == 1 ? p[1] : p[0];
            data_type_mask volume{}, read{}, conv{};
            mask_set(volume, source);
            mask_set(volume, 21);  // dBZc2: not a pair of the table
            mask_set(volume, 7);   // dBZc
            // The volume mask is rewritten in place with the twin instead of the source; read
            // names the types to read from files, conv the types to convert.
            map_data_type_mask(mode, &volume, &read, &conv);
            EXPECT_TRUE(mask_test(volume, twin));
            EXPECT_FALSE(mask_test(volume, source));
            EXPECT_TRUE(mask_test(volume, 21) && mask_test(volume, 7));
            EXPECT_TRUE(mask_test(read, source));
            EXPECT_FALSE(mask_test(read, twin));
            EXPECT_TRUE(mask_test(conv, source));
            // Types 7 and 21, outside the table, are kept and not converted.
            EXPECT_FALSE(mask_test(conv, 7) || mask_test(conv, 21));

            // With the twin already there, the source is dropped.
            data_type_mask both{};
            mask_set(both, source);
            mask_set(both, twin);
            // With the twin already stored, it is read directly and nothing is converted.
            map_data_type_mask(mode, &both, &read, &conv);
            EXPECT_TRUE(mask_test(both, twin));
            EXPECT_FALSE(mask_test(both, source));
            EXPECT_FALSE(mask_test(read, source));
            EXPECT_TRUE(mask_test(read, twin));
            EXPECT_TRUE(mask_is_empty(conv));
        }
    }
    data_type_mask volume{}, read{}, conv{};
    mask_set(volume, 2);
    // Mode 0 keeps the volume mask, reads it unchanged and converts nothing.
    map_data_type_mask(0, &volume, &read, &conv);
    EXPECT_TRUE(mask_test(volume, 2) && mask_test(read, 2) && mask_is_empty(conv));
}

TEST(RawWriterParts, ConvertIngestSweepRefusals) {
    auto v = rawtest::simple_volume(1, {2}, 4, 10);
    value_calib calib{};
    le::bytes image = rawtest::ingest_file_bytes(v, v.files[0]);
    // Type 6 has no twin, so conversion returns ST_RAW_NO_TWIN.
    int type = 6;  // no twin
    void* out = nullptr;
    int32_t size = 0;
    EXPECT_EQ(convert_ingest_sweep(image.data(), static_cast<int32_t>(image.size()), &type, &out, &size, &calib),
              ST_RAW_NO_TWIN);
    // A ray pointer of 5000 lies outside this small image, so the sweep is refused and type keeps
    // its input value 2.
    v.files[0].forced_pointers[2] = 5000;
    image = rawtest::ingest_file_bytes(v, v.files[0]);
    type = 2;
    EXPECT_EQ(convert_ingest_sweep(image.data(), static_cast<int32_t>(image.size()), &type, &out, &size, &calib),
              ST_RAW_BAD_INGEST);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(convert_ingest_sweep(image.data(), 40, &type, &out, &size, &calib), ST_RAW_BAD_INGEST);
}

TEST(RawWriterParts, RecordPutRefusesItemsOverARecord) {
    static uint8_t big[6133];
    // One byte over the 6132-byte item limit is refused; an empty item is accepted.
    EXPECT_EQ(raw_record_put(big, 6133), ST_RAW_ITEM_TOO_LONG);
    EXPECT_EQ(raw_record_put(big, 0), 1);
}

TEST(RawWriterParts, ReadIngestHeader) {
    char tmpl[] = "/tmp/ingest_dirXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Ingest names are looked up in the directory given by NIMB_INGEST, set here with a trailing
    // slash.
    const std::string dir = std::string(tmpl) + "/";
    le::bytes big(5000, 0x33);
    le::put_i16(big, 0, 23);
    std::ofstream(dir + "big", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), 5000);
    std::ofstream(dir + "small", std::ios::binary) << "0123456789";
    setenv("NIMB_INGEST", dir.c_str(), 1);
    ingest_header h;
    std::memset(&h, 0, sizeof h);
    int32_t size = 0;
    ASSERT_EQ(read_ingest_header("big", &h, &size), 1);
    // Only 4884 bytes are read from the 5000-byte file; the last byte read, index 4883, still
    // holds the fill 0x33.
    EXPECT_EQ(size, 4884);
    EXPECT_EQ(h.header.id, 23);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&h)[4883], 0x33);
    // A shorter file is read whole, and size reports its 10 bytes.
    ASSERT_EQ(read_ingest_header("small", &h, &size), 1);
    EXPECT_EQ(size, 10);
    EXPECT_NE(read_ingest_header("missing", &h, &size), 1);
    fs::remove_all(tmpl);
    unsetenv("NIMB_INGEST");
    // With NIMB_INGEST unset the call ends the process with exit code 1, which EXPECT_EXIT checks
    // in a child process.
    EXPECT_EXIT(read_ingest_header("big", &h, &size), testing::ExitedWithCode(1), "");
}

}  // namespace
