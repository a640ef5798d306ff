// HDF5 access layer: files written by the writers are read back with h5py,
// h5dump and zlib; the readers read a file that h5py wrote.
#include "hdf5_access.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/status.h"
#include "base/status_codes.h"
#include "support/run_command.h"

namespace {

const std::string kScripts = std::string(NIMB_SOURCE_DIR) + "/tests/programs/h5export/";

// Every status reported while a test runs: "code|text".
std::vector<std::string> g_reports;

// Records every status the library reports as "code|text". The low 16 bits of count_word hold the
// argument count, and the upper bits are ignored. The text is added only when there is at least
// one argument and the first is text. For example, ST_HDF5_FAILED with the single text "Error
// H5Acreate" becomes "<code>|Error H5Acreate", which report_of builds for comparison.
int32_t capture_report(status_code code, int32_t count_word, const status_arg args[4]) {
    std::string line = std::to_string(code) + "|";
    if ((count_word & 0xFFFF) >= 1 && args[0].kind == status_arg::text) line += args[0].str;
    g_reports.push_back(line);
    return 1;
}

// Builds the line capture_report makes for an ST_HDF5_FAILED report, so tests can compare whole
// vectors of reports with ==.
std::string report_of(const char* text) { return std::to_string(ST_HDF5_FAILED) + "|" + text; }

// Runs a command and returns its exit status; its output goes to out.
int run(const std::string& command, std::string* out) { return run_command(command + " 2>&1", out); }

// Each test gets its own temporary directory and a fresh capture of reports; the directory and the
// callback are removed again after the test.
class Hdf5Access : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char templ[] = "/tmp/h5access.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        // Reports left by an earlier test are dropped before capture starts, so each test sees
        // only its own.
        g_reports.clear();
        set_message_callback(capture_report);
    }
    void TearDown() override {
        // Capture is uninstalled before the files go, so nothing reported later lands in
        // g_reports.
        set_message_callback(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// Whether an attribute or link exists under a location.
bool has_attr(hid_t location, const char* name) { return H5Aexists(location, name) > 0; }
// H5Lexists and H5Aexists return a negative value on error, so comparing with > 0 treats an error
// the same as absence.
bool has_link(hid_t location, const char* name) { return H5Lexists(location, name, H5P_DEFAULT) > 0; }

// Writes attributes and datasets of each kind, reopens the file to add one more attribute, then
// has an h5py script check the contents and h5dump check the superblock settings.
TEST_F(Hdf5Access, WrittenFileReadsBackWithH5pyAndH5dump) {
    const std::string file_path = path("out.h5");
    hid_t file = -1;
    ASSERT_EQ(h5_create_odim_file(file_path.c_str(), &file), STATUS_OK);

    hid_t what = -1;
    ASSERT_EQ(h5_create_group(file, "/what", &what), STATUS_OK);
    EXPECT_EQ(writeStrAttr(what, "object", "IMAGE"), STATUS_OK);
    // Three strings, each in a 4-byte slot: "abc", "de" and "f"; in the call the slot width 4
    // comes before the count 3.
    const char nodes[12] = {'a', 'b', 'c', '\0', 'd', 'e', '\0', '\0', 'f', '\0', '\0', '\0'};
    EXPECT_EQ(writeStrAttrArray(what, "nodes", nodes, 4, 3), STATUS_OK);
    EXPECT_EQ(writeIntArr(what, "sets", 1), STATUS_OK);
    EXPECT_EQ(writeFltAttr(what, "gain", 0.5f), STATUS_OK);
    const float angles[3] = {0.5f, 1.5f, 2.5f};
    EXPECT_EQ(writeFltAttrArray(what, "angles", angles, 3), STATUS_OK);
    // An empty text still returns STATUS_OK; only the report shows it was refused, which the check
    // on g_reports below relies on.
    EXPECT_EQ(writeStrAttr(what, "empty", ""), STATUS_OK);  // refused, not written
    ASSERT_EQ(h5_close_group(what), STATUS_OK);

    hid_t image = -1;
    ASSERT_EQ(h5_create_group(file, "/image1", &image), STATUS_OK);
    // Each word is i * 257, so both of its bytes equal i: for example, 11 * 257 = 2827 = 0x0B0B.
    uint8_t bytes[12];
    uint16_t words[12];
    for (int i = 0; i < 12; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
        words[i] = static_cast<uint16_t>(i * 257);
    }
    // The width 4 comes before the height 3, so the dataset is 3 rows of 4. The last argument 1
    // stores the rows in reverse order, as the chunk test shows with image_flipped.
    EXPECT_EQ(write2dUcharDset(image, "data", 4, 3, bytes, 1), STATUS_OK);
    EXPECT_EQ(write2DUshortDset(image, "wide", 4, 3, words, 0), STATUS_OK);
    const uint16_t two_rows[4] = {1, 2, 3, 65535};
    // A flipped 2x2 image that includes the largest 16-bit value, 65535.
    EXPECT_EQ(write2DUshortDset(image, "flipped_wide", 2, 2, two_rows, 1), STATUS_OK);
    const uint8_t one = 42;
    // The smallest image, 1x1, must also be accepted.
    EXPECT_EQ(write2dUcharDset(image, "one", 1, 1, &one, 1), STATUS_OK);
    ASSERT_EQ(h5_close_group(image), STATUS_OK);

    // A relative group name is created at the root all the same.
    hid_t profile = -1;
    ASSERT_EQ(h5_create_group(file, "profile1", &profile), STATUS_OK);
    // These are edge values for int32: a negative value and 2147483647, the largest.
    const int32_t counts[3] = {5, -1, 2147483647};
    const float heights[3] = {100.0f, 250.5f, -9999.0f};
    EXPECT_EQ(write1DIntDset(profile, "n", 3, counts), STATUS_OK);
    EXPECT_EQ(write1DFltDset(profile, "height", 3, heights), STATUS_OK);
    ASSERT_EQ(h5_close_group(profile), STATUS_OK);
    ASSERT_EQ(h5_close_file(file), STATUS_OK);

    // Reopened, an existing group takes another attribute.
    ASSERT_EQ(h5_reopen_odim_file(file_path.c_str(), &file), STATUS_OK);
    ASSERT_EQ(h5_open_group(file, "/what", &what), STATUS_OK);
    EXPECT_EQ(writeIntArr(what, "added", 7), STATUS_OK);
    ASSERT_EQ(h5_close_group(what), STATUS_OK);
    ASSERT_EQ(h5_close_file(file), STATUS_OK);

    // Across everything written above, exactly one report is expected: the refused empty text.
    EXPECT_EQ(g_reports, std::vector<std::string>{report_of("writeStrAttr: Name or Data can't be NULL")});

    std::string out;
    // The check script's exit status decides the result; its combined output is printed on
    // failure.
    EXPECT_EQ(run("/usr/bin/python3 " + kScripts + "test_hdf5_access_check.py " + file_path, &out), 0) << out;

    // -B prints the superblock and -H leaves out the data. The lines below are the file-creation
    // settings that h5_create_odim_file must produce.
    ASSERT_EQ(run("h5dump -B -H " + file_path, &out), 0) << out;
    for (const char* line : {"OFFSET_SIZE 4", "LENGTH_SIZE 4", "BTREE_RANK 1", "BTREE_LEAF 1", "ISTORE_K 1",
                             "USERBLOCK_SIZE 0"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

// Empty names and texts are refused with a report; nothing is written and
// the caller may go on.
TEST_F(Hdf5Access, RefusalsAreReportedAndWriteNothing) {
    const std::string file_path = path("refusals.h5");
    hid_t file = -1;
    ASSERT_EQ(h5_create_odim_file(file_path.c_str(), &file), STATUS_OK);
    const float values[2] = {1.0f, 2.0f};
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const uint16_t words[4] = {1, 2, 3, 4};
    const int32_t ints[2] = {1, 2};
    // Two strings in 4-byte slots, "abc" and "def"; the literal's implicit terminator fills the
    // eighth byte.
    const char nodes[8] = "abc\0def";

    // The lambdas capture nothing, so each converts to a plain function pointer and all cases fit
    // one table.
    struct Case {
        const char* text;
        status_code (*write)(hid_t);
    };
    // Each refusal must return STATUS_OK and give exactly one report with exactly this text. The
    // prefixes differ between routines, for example "Error:" for the 1D dataset writers.
    const Case cases[] = {
        {"writeStrAttr: Name or Data can't be NULL", [](hid_t l) { return writeStrAttr(l, "", "x"); }},
        {"writeStrAttr: Name or Data can't be NULL", [](hid_t l) { return writeStrAttr(l, "place", ""); }},
        {"writeStrAttr: Name or Data can't be NULL", [](hid_t l) { return writeStrAttr(l, "place", nullptr); }},
        {"writeStrAttrArray: Name can't be NULL", [](hid_t l) { return writeStrAttrArray(l, "", "abc", 4, 1); }},
        {"writeStrAttrArray: Array size or data length can't be zero",
         [](hid_t l) { return writeStrAttrArray(l, "nodes", "abc", 4, 0); }},
        {"writeStrAttrArray: Array size or data length can't be zero",
         [](hid_t l) { return writeStrAttrArray(l, "nodes", "abc", 0, 1); }},
        {"writeIntArr: Name can't be NULL", [](hid_t l) { return writeIntArr(l, "", 1); }},
        {"writeFltAttr: Name can't be NULL", [](hid_t l) { return writeFltAttr(l, "", 1.0f); }},
        {"writeFltAttrArray: Name can't be NULL", [](hid_t l) {
             const float v = 1.0f;
             return writeFltAttrArray(l, "", &v, 1);
         }},
        {"writeFltAttrArray: Zero array size", [](hid_t l) {
             const float v = 1.0f;
             return writeFltAttrArray(l, "angles", &v, 0);
         }},
        {"write2dUcharDset: Name can't be NULL", [](hid_t l) {
             const uint8_t v = 1;
             return write2dUcharDset(l, "", 1, 1, &v, 1);
         }},
        {"write2DUshortDset: Name can't be NULL", [](hid_t l) {
             const uint16_t v = 1;
             return write2DUshortDset(l, "", 1, 1, &v, 0);
         }},
        {"Error: Name can't be NULL", [](hid_t l) {
             const int32_t v = 1;
             return write1DIntDset(l, "", 1, &v);
         }},
        {"Error: Name can't be NULL", [](hid_t l) {
             const float v = 1.0f;
             return write1DFltDset(l, "", 1, &v);
         }},
    };
    for (const Case& c : cases) {
        // Clearing before each case makes the check hold per case: one report, not an
        // accumulation.
        g_reports.clear();
        EXPECT_EQ(c.write(file), STATUS_OK) << c.text;
        EXPECT_EQ(g_reports, std::vector<std::string>{report_of(c.text)});
    }
    // None of the refused names may exist afterwards, which shows the refusals wrote nothing.
    EXPECT_FALSE(has_attr(file, "place"));
    EXPECT_FALSE(has_attr(file, "nodes"));
    EXPECT_FALSE(has_attr(file, "angles"));

    // The same routines write when given names (the refusals left no trace).
    g_reports.clear();
    // Valid calls with the same names write and report nothing, so the refusals left no state that
    // blocks a later write.
    EXPECT_EQ(writeStrAttrArray(file, "nodes", nodes, 4, 2), STATUS_OK);
    EXPECT_EQ(writeFltAttrArray(file, "angles", values, 2), STATUS_OK);
    EXPECT_EQ(write2dUcharDset(file, "b", 2, 2, bytes, 0), STATUS_OK);
    EXPECT_EQ(write2DUshortDset(file, "w", 2, 2, words, 0), STATUS_OK);
    EXPECT_EQ(write1DIntDset(file, "i", 2, ints), STATUS_OK);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(h5_close_file(file), STATUS_OK);
}

// Sizes not above 0 and failures inside HDF5 come back as failure statuses
// the caller can act on, without a report of their own.
TEST_F(Hdf5Access, FailuresAreReturned) {
    hid_t file = -1;
    const std::string missing_dir = path("no/such/dir/out.h5");
    // Creation fails in a directory that does not exist. The handle stays negative, and no file or
    // directory is created.
    status_code st = h5_create_odim_file(missing_dir.c_str(), &file);
    EXPECT_EQ(status_base(st), ST_HDF5_FAILED);
    EXPECT_LT(file, 0);
    EXPECT_FALSE(std::filesystem::exists(missing_dir));
    EXPECT_NE(h5_reopen_odim_file(path("absent.h5").c_str(), &file), STATUS_OK);

    const std::string file_path = path("sizes.h5");
    ASSERT_EQ(h5_create_odim_file(file_path.c_str(), &file), STATUS_OK);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const uint16_t words[4] = {1, 2, 3, 4};
    const int32_t ints[1] = {1};
    const float floats[1] = {1.0f};
    // Zero or negative sizes return ST_HDF5_FAILED without a report, and no link is created under
    // the names used.
    EXPECT_EQ(status_base(write2dUcharDset(file, "x0", 0, 2, bytes, 1)), ST_HDF5_FAILED);
    EXPECT_EQ(status_base(write2dUcharDset(file, "yneg", 2, -1, bytes, 0)), ST_HDF5_FAILED);
    EXPECT_EQ(status_base(write2DUshortDset(file, "xneg", -2, 2, words, 0)), ST_HDF5_FAILED);
    EXPECT_EQ(status_base(write1DIntDset(file, "n", 0, ints)), ST_HDF5_FAILED);
    EXPECT_EQ(status_base(write1DFltDset(file, "height", -1, floats)), ST_HDF5_FAILED);
    for (const char* name : {"x0", "yneg", "xneg", "n", "height"}) EXPECT_FALSE(has_link(file, name)) << name;
    EXPECT_TRUE(g_reports.empty());

    // A second dataset or attribute of the same name is refused by HDF5,
    // a refusal of its own: no system reason, whatever errno held before.
    ASSERT_EQ(write2dUcharDset(file, "data", 2, 2, bytes, 0), STATUS_OK);
    // errno is set beforehand so the test can show that h5_system_error does not pick up an
    // unrelated errno left over from earlier.
    errno = ENOSPC;
    st = write2dUcharDset(file, "data", 2, 2, bytes, 0);
    EXPECT_EQ(status_base(st), ST_HDF5_FAILED);
    // A nonzero slot means the status carries the text of the failing call, which h5_status_text
    // shows below.
    EXPECT_NE(status_slot(st), 0);  // the failing call is attached
    EXPECT_EQ(h5_system_error(), 0);
    // ... and reads as the one word that names the failed step (no catalogue
    // here: the fallback text with the word), while other statuses read as
    // they always do.
    EXPECT_STREQ(h5_status_text(st), "Message #25, Facility #107, H5Dcreate2(data).");
    // A status made from an errno value puts its text in angle brackets after the full stop.
    EXPECT_STREQ(h5_status_text(status_from_errno_text(ENOMEM, 1, "x()")), "Message #111, Facility #107. <x()>");
    ASSERT_EQ(writeIntArr(file, "sets", 1), STATUS_OK);
    // A second attribute of an existing name fails whether its type is the same, as with
    // writeIntArr, or different, as with writeStrAttr.
    EXPECT_EQ(status_base(writeIntArr(file, "sets", 2)), ST_HDF5_FAILED);
    EXPECT_EQ(status_base(writeStrAttr(file, "sets", "x")), ST_HDF5_FAILED);
    hid_t group = -1;
    // Opening a group that does not exist must fail; the handle is not checked.
    EXPECT_NE(h5_open_group(file, "/nothing", &group), STATUS_OK);
    EXPECT_EQ(h5_close_file(file), STATUS_OK);
}

// A float array attribute that HDF5 refuses is reported as well as returned.
TEST_F(Hdf5Access, FloatArrayAttributeFailureIsReported) {
    hid_t file = -1;
    ASSERT_EQ(h5_create_odim_file(path("f.h5").c_str(), &file), STATUS_OK);
    const float values[2] = {1.0f, 2.0f};
    ASSERT_EQ(writeFltAttrArray(file, "angles", values, 2), STATUS_OK);
    // The second write of "angles" fails because the attribute exists. Unlike the other writers,
    // this one also reports "Error H5Acreate".
    EXPECT_EQ(status_base(writeFltAttrArray(file, "angles", values, 2)), ST_HDF5_FAILED);
    EXPECT_EQ(g_reports, std::vector<std::string>{report_of("Error H5Acreate")});
    EXPECT_EQ(h5_close_file(file), STATUS_OK);
}

// A scan-like array: stretches of no echo (0) between stretches of noisy
// echo, and a few rays never delivered (all bytes 0xFF).
std::vector<uint8_t> scan_bytes(int rays, int row_bytes) {
    // A fixed seed gives the same bytes on every run, so the compressed sizes checked later do not
    // vary.
    std::mt19937 gen(11);
    // Echo values are base plus noise, so they range from 40 - 7 = 33 to 200 + 7 = 207 and always
    // fit in a byte.
    std::uniform_int_distribution<int> stretch(5, 80), level(40, 200), noise(-7, 7);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(rays) * static_cast<std::size_t>(row_bytes), 0);
    for (int r = 0; r < rays; ++r) {
        uint8_t* row = bytes.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(row_bytes);
        // Rays 5, 102, 199, 296 and so on, every 97th, are filled entirely with 0xFF.
        if (r % 97 == 5) {
            std::memset(row, 0xFF, static_cast<std::size_t>(row_bytes));
            continue;
        }
        // b advances only in the inner loop; each pass of the outer loop picks a new stretch
        // length and level.
        for (int b = 0; b < row_bytes;) {
            const int length = stretch(gen);
            // Whether a stretch has echo depends on its 64-byte column band and the ray number, so
            // the echo pattern shifts from one ray to the next.
            const bool echo = (b / 64 + r) % 3 == 0;
            const int base = level(gen);
            // The b < row_bytes test cuts the last stretch off at the end of the row.
            for (int i = 0; i < length && b < row_bytes; ++i, ++b) {
                row[b] = echo ? static_cast<uint8_t>(base + noise(gen)) : 0;
            }
        }
    }
    return bytes;
}

// Every dataset's chunk is stored as one zlib stream that zlib's own
// uncompress turns back into the values in little-endian order (rows
// reversed for a flipped image), and the dataset's pipeline names the
// deflate filter with level 6, as h5dump shows too.
TEST_F(Hdf5Access, ChunksAreZlibStreamsOfDeflateLevel6) {
    const std::vector<uint8_t> scan8 = scan_bytes(360, 1000);
    // Built as bytes and passed as 16-bit values, so on this little-endian host the expected
    // stored bytes are exactly this vector.
    const std::vector<uint8_t> scan16 = scan_bytes(360, 2000);  // 1000 16-bit values a ray
    const std::vector<uint8_t> image = scan_bytes(300, 301);
    std::vector<uint8_t> image_flipped(image.size());
    // Row r of the expected storage is row 299 - r of the input, matching the reversed rows
    // written with flip 1.
    for (std::size_t r = 0; r < 300; ++r) std::memcpy(&image_flipped[r * 301], &image[(299 - r) * 301], 301);
    const int32_t ints[4] = {5, -1, 2147483647, 0};
    const float floats[3] = {100.0f, 250.5f, -9999.0f};
    // The little-endian bytes of 5, -1, 2147483647 and 0, four bytes each.
    const uint8_t int_bytes[16] = {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    std::vector<uint8_t> float_bytes(sizeof floats);
    std::memcpy(float_bytes.data(), floats, sizeof floats);  // the host is little-endian, as the file

    struct Case {
        const char* name;
        std::vector<hsize_t> dims;
        std::vector<uint8_t> stored;  // the chunk's bytes once inflated
        // The data are passed as void* so that writers of different element types fit one table.
        status_code (*write)(hid_t, const void*);
        const void* data;
    };
    // dims are given as {rows, columns}. For example, scan8 is written 1000 wide and 360 high, and
    // so stored as {360, 1000}.
    const Case cases[] = {
        {"scan8", {360, 1000}, scan8,
         [](hid_t l, const void* d) {
             return write2dUcharDset(l, "scan8", 1000, 360, static_cast<const uint8_t*>(d), 0);
         },
         scan8.data()},
        {"scan16", {360, 1000}, scan16,
         [](hid_t l, const void* d) {
             return write2DUshortDset(l, "scan16", 1000, 360, static_cast<const uint16_t*>(d), 0);
         },
         scan16.data()},
        {"image", {300, 301}, image_flipped,
         [](hid_t l, const void* d) {
             return write2dUcharDset(l, "image", 301, 300, static_cast<const uint8_t*>(d), 1);
         },
         image.data()},
        {"n", {4}, std::vector<uint8_t>(int_bytes, int_bytes + 16),
         [](hid_t l, const void* d) { return write1DIntDset(l, "n", 4, static_cast<const int32_t*>(d)); }, ints},
        {"height", {3}, float_bytes,
         [](hid_t l, const void* d) { return write1DFltDset(l, "height", 3, static_cast<const float*>(d)); }, floats},
    };

    const std::string file_path = path("chunks.h5");
    hid_t file = -1;
    ASSERT_EQ(h5_create_odim_file(file_path.c_str(), &file), STATUS_OK);
    for (const Case& c : cases) ASSERT_EQ(c.write(file, c.data), STATUS_OK) << c.name;
    ASSERT_EQ(h5_close_file(file), STATUS_OK);

    // The file is read back with plain HDF5 calls, independent of the library under test.
    file = H5Fopen(file_path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hid_t dataset = H5Dopen2(file, c.name, H5P_DEFAULT);
        ASSERT_GE(dataset, 0);

        const hid_t plist = H5Dget_create_plist(dataset);
        std::vector<hsize_t> chunk(c.dims.size());
        // The chunk must equal the whole dataset, so the single chunk at the origin holds all of
        // the data.
        EXPECT_EQ(H5Pget_chunk(plist, static_cast<int>(chunk.size()), chunk.data()), static_cast<int>(chunk.size()));
        EXPECT_EQ(chunk, c.dims);
        // The pipeline must have exactly one filter: deflate, with one client value, the level 6.
        ASSERT_EQ(H5Pget_nfilters(plist), 1);
        unsigned flags = 0;
        // count goes in as the capacity of values and comes back as the number of client values
        // actually stored.
        std::size_t count = 4;
        unsigned values[4] = {0, 0, 0, 0};
        char filter_name[64];
        EXPECT_EQ(H5Pget_filter2(plist, 0, &flags, &count, values, sizeof filter_name, filter_name, nullptr),
                  H5Z_FILTER_DEFLATE);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(values[0], 6u);
        H5Pclose(plist);

        hsize_t stored_size = 0;
        const std::vector<hsize_t> origin(c.dims.size(), 0);
        ASSERT_GE(H5Dget_chunk_storage_size(dataset, origin.data(), &stored_size), 0);
        std::vector<uint8_t> packed(static_cast<std::size_t>(stored_size));
        // The mask starts nonzero, so a 0 afterwards shows that H5Dread_chunk set it and that no
        // filter was skipped for this chunk.
        uint32_t mask = 0xFFFF;
        ASSERT_GE(H5Dread_chunk(dataset, H5P_DEFAULT, origin.data(), &mask, packed.data()), 0);
        EXPECT_EQ(mask, 0u);  // the filter was applied
        H5Dclose(dataset);

        // The extra 16 bytes let a slightly longer output show up as a mismatch in the comparison
        // instead of a uncompress failure.
        std::vector<uint8_t> inflated(c.stored.size() + 16);
        uLongf inflated_size = inflated.size();
        ASSERT_EQ(uncompress(inflated.data(), &inflated_size, packed.data(), packed.size()), Z_OK);
        inflated.resize(inflated_size);
        EXPECT_TRUE(inflated == c.stored);
        // Only scan8 (360000 bytes) and scan16 (720000) are large enough for this test. The image,
        // at 90300 bytes, and the 1D cases are not checked for size.
        if (c.stored.size() > 100000) {
            EXPECT_LT(packed.size(), c.stored.size() / 2);
        }
    }
    H5Fclose(file);

    std::string out;
    ASSERT_EQ(run("h5dump -p -H " + file_path, &out), 0) << out;
    std::size_t filters = 0;
    // Every occurrence of the filter line is counted; there must be one per dataset, five in all.
    for (std::size_t at = out.find("COMPRESSION DEFLATE { LEVEL 6 }"); at != std::string::npos;
         at = out.find("COMPRESSION DEFLATE { LEVEL 6 }", at + 1)) {
        ++filters;
    }
    EXPECT_EQ(filters, std::size(cases)) << out;
}

// The compressor fails when its output does not fit (the writers give it
// room enough always); the failure names the dataset.
TEST_F(Hdf5Access, ChunkCompressorFailureIsReturned) {
    // There are 2000 input bytes, but only 8 bytes of output room are offered, too few for a zlib
    // stream of this data.
    const std::vector<uint8_t> values = scan_bytes(10, 200);
    std::vector<uint8_t> out(values.size() + 1024);
    // packed starts at 77 so the test shows that a failure resets it to 0.
    std::size_t packed = 77;
    const status_code st = h5_deflate_chunk(values.data(), values.size(), out.data(), 8, &packed, "data");
    EXPECT_EQ(status_base(st), ST_HDF5_FAILED);
    EXPECT_NE(status_slot(st), 0);
    EXPECT_EQ(packed, 0u);
    EXPECT_TRUE(g_reports.empty());

    // With ample room the chunk is a complete zlib stream of length packed, which zlib's
    // uncompress restores exactly.
    ASSERT_EQ(h5_deflate_chunk(values.data(), values.size(), out.data(), out.size(), &packed, "data"), STATUS_OK);
    std::vector<uint8_t> inflated(values.size());
    uLongf inflated_size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &inflated_size, out.data(), packed), Z_OK);
    EXPECT_TRUE(inflated == values);
}

// The readers are tested against a file written by h5py, with /what and /data opened once for
// every test.
class Hdf5Readers : public Hdf5Access {
protected:
    void SetUp() override {
        Hdf5Access::SetUp();
        const std::string file_path = path("h5py.h5");
        std::string out;
        ASSERT_EQ(run("/usr/bin/python3 " + kScripts + "test_hdf5_access_make.py " + file_path, &out), 0) << out;
        file_ = H5Fopen(file_path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        ASSERT_GE(file_, 0);
        ASSERT_EQ(h5_open_group(file_, "/what", &what_), STATUS_OK);
        ASSERT_EQ(h5_open_group(file_, "/data", &data_), STATUS_OK);
    }
    void TearDown() override {
        // Handles are closed only if they were opened, and before the base fixture removes the
        // directory that holds the file.
        if (data_ >= 0) H5Gclose(data_);
        if (what_ >= 0) H5Gclose(what_);
        if (file_ >= 0) H5Fclose(file_);
        Hdf5Access::TearDown();
    }
    // -1 marks a handle as unopened, for the checks in TearDown.
    hid_t file_ = -1;
    hid_t what_ = -1;
    hid_t data_ = -1;
};

TEST_F(Hdf5Readers, TypeCodes) {
    struct Case {
        bool dataset;
        const char* name;
        int code;
    };
    // A string attribute and a big-endian float dataset both give H5_TYPE_OTHER, yet readFltDset
    // still reads big_f32 correctly in the Datasets test.
    const Case cases[] = {
        {false, "sets", H5_TYPE_INT},  {false, "gain", H5_TYPE_FLOAT}, {false, "wide", H5_TYPE_USHORT},
        {false, "object", H5_TYPE_OTHER}, {true, "u8", H5_TYPE_UCHAR},  {true, "u16", H5_TYPE_USHORT},
        {true, "i32", H5_TYPE_INT},     {true, "f32", H5_TYPE_FLOAT},  {true, "big_f32", H5_TYPE_OTHER},
    };
    for (const Case& c : cases) {
        // A sentinel that shows whether the reader set a code at all.
        int code = -7;
        const int result = c.dataset ? readDsetType(data_, c.name, &code) : readAttrType(what_, c.name, &code);
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    int code = -7;
    EXPECT_LT(readAttrType(what_, "absent", &code), 0);
    EXPECT_LT(readDsetType(data_, "absent", &code), 0);
}

TEST_F(Hdf5Readers, Attributes) {
    char text[16];
    ASSERT_EQ(readStrAttr(what_, "object", text, sizeof text), 1);
    EXPECT_STREQ(text, "PVOL");
    char small[3];
    // A 3-byte buffer takes the first two characters and the terminator.
    ASSERT_EQ(readStrAttr(what_, "object", small, sizeof small), 1);
    EXPECT_STREQ(small, "PV");  // cut, still terminated

    char nodes[4 * 4];
    int32_t count = 0;
    // The arguments are the largest count accepted, 4, and then the slot width, 4. count returns
    // 3, the number of strings.
    ASSERT_EQ(readStrAttrArray(what_, "nodes", nodes, &count, 4, 4), 1);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(nodes, "abc");
    EXPECT_STREQ(nodes + 4, "de");
    EXPECT_STREQ(nodes + 8, "f");

    int32_t sets = 0;
    ASSERT_EQ(readIntAttr(what_, "sets", &sets), 1);
    EXPECT_EQ(sets, 12);
    float gain = 0.0f;
    ASSERT_EQ(readFltAttr(what_, "gain", &gain), 1);
    EXPECT_EQ(gain, 0.25f);
    float angles[4];
    // A capacity of exactly 4 for four values is accepted; fewer fails, as the refusals test
    // shows.
    ASSERT_EQ(readFltAttrArray(what_, "angles", angles, &count, 4), 1);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(angles[0], 0.5f);
    EXPECT_EQ(angles[3], 4.0f);

    // An array attribute is not read into room for one value.
    EXPECT_EQ(readIntAttr(what_, "pair", &sets), -1);
    EXPECT_EQ(sets, 12);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(Hdf5Readers, AttributeArrayRefusals) {
    char nodes[2 * 4];
    float values[4];
    int32_t count = -1;
    struct Case {
        const char* text;
        int result;
    };
    // The elements of a braced list are evaluated in order, so the reports arrive in the same
    // order as wanted.
    const Case cases[] = {
        {"readStrAttrArray: Array nodes size 3 invalid", readStrAttrArray(what_, "nodes", nodes, &count, 2, 4)},
        {"readStrAttrArray: Rank of object was 0", readStrAttrArray(what_, "object", nodes, &count, 2, 4)},
        {"readStrAttrArray: Max size must be GE 1", readStrAttrArray(what_, "nodes", nodes, &count, 0, 4)},
        {"readStrAttrArray: Name or Data can't be NULL", readStrAttrArray(what_, "", nodes, &count, 2, 4)},
        {"readFltAttrArray: Array angles size 4 invalid", readFltAttrArray(what_, "angles", values, &count, 3)},
        {"readFltAttrArray: Rank of grid was 2", readFltAttrArray(what_, "grid", values, &count, 4)},
        {"readFltAttrArray: Max size must be GE 1", readFltAttrArray(what_, "angles", values, &count, 0)},
        {"readFltAttrArray: Name can't be NULL", readFltAttrArray(what_, "", values, &count, 4)},
        {"Error: Name or Data can't be NULL", readStrAttr(what_, "", nodes, 4)},
        {"Error: Name can't be NULL", readIntAttr(what_, "", &count)},
        {"readFltAttr: Name can't be NULL", readFltAttr(what_, "", values)},
    };
    std::vector<std::string> wanted;
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, -1) << c.text;
        wanted.push_back(report_of(c.text));
    }
    EXPECT_EQ(g_reports, wanted);
    // No refusal writes through count, so it is still -1.
    EXPECT_EQ(count, -1);
}

TEST_F(Hdf5Readers, Datasets) {
    int32_t xsize = 0, ysize = 0, length = 0;
    // xsize is the number of columns and ysize the number of rows, so u16 holds 2 rows of 3
    // values, six in all.
    ASSERT_EQ(read2DDsetSize(data_, "u16", &xsize, &ysize), 1);
    EXPECT_EQ(xsize, 3);
    EXPECT_EQ(ysize, 2);
    ASSERT_EQ(read1DDsetSize(data_, "f32", &length), 1);
    EXPECT_EQ(length, 2);

    uint8_t bytes[12];
    ASSERT_EQ(read2DUcharDset(data_, "u8", bytes, 12), 1);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[11], 11);
    uint16_t words[6];
    ASSERT_EQ(read2DUshortDset(data_, "u16", words, 6), 1);
    EXPECT_EQ(words[5], 5000);
    int32_t ints[3];
    ASSERT_EQ(readIntDset(data_, "i32", ints, 3), 1);
    EXPECT_EQ(ints[0], -5);
    EXPECT_EQ(ints[2], 70000);
    float floats[2];
    // The values stored big-endian in the file come back in host order.
    ASSERT_EQ(readFltDset(data_, "big_f32", floats, 2), 1);  // big-endian in the file
    EXPECT_EQ(floats[0], -1.0f);
    EXPECT_EQ(floats[1], 3.0f);
    EXPECT_TRUE(g_reports.empty());

    // Wrong ranks, an empty dataset and a buffer too small are refused.
    EXPECT_EQ(read2DDsetSize(data_, "i32", &xsize, &ysize), -1);
    EXPECT_EQ(read1DDsetSize(data_, "u8", &length), -1);
    EXPECT_EQ(read1DDsetSize(data_, "empty", &length), -1);
    uint16_t few[5] = {7, 7, 7, 7, 7};
    // A buffer that is too small is refused before anything is copied, so few[4] keeps its 7.
    EXPECT_EQ(read2DUshortDset(data_, "u16", few, 5), -1);
    EXPECT_EQ(few[4], 7);
    EXPECT_EQ(g_reports, (std::vector<std::string>{report_of("read2DDsetSize: Rank of i32 was 1"),
                                                   report_of("read1DDsetSize: Rank of u8 was 2"),
                                                   report_of("read1DDsetSize: Array empty size 0 invalid"),
                                                   report_of("read2DUshortDset: Dataset u16 does not fit its buffer")}));
    // A missing dataset gives a negative result.
    EXPECT_LT(readFltDset(data_, "absent", floats, 2), 0);
}

}  // namespace
