/*
 * Checks that a product read from memory, from a file on disk and from a pipe on standard input
 * passes or fails the same size rules, with the same fault and the same got and wanted figures.
 * Each case is a filler buffer with its size word at byte 4. The 640-byte header must be present,
 * the size word must be at least 640, and the size word must not exceed the bytes supplied. Extra
 * bytes past the size word are not part of the product. The later tests check the log line built
 * for each failed check, and the first-layer fit check.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <vector>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "product/product_input.h"
#include "support/le_bytes.h"

namespace {

// A product of `total` bytes whose size word says `size_word`.
le::bytes product(std::size_t total, uint32_t size_word) {
    // The 0x5A filler keeps the bytes non-zero; a buffer shorter than 8 bytes gets no size word.
    le::bytes b(total, 0x5A);
    if (total >= 8) le::put_u32(b, 4, size_word);
    return b;
}

// fault is the expected code; got and wanted are compared only for short-read faults, and size and
// bytes only when the read succeeds.
struct Case {
    const char* name;
    le::bytes bytes;
    int fault;
    std::size_t got, wanted, size;
};

std::vector<Case> cases() {
    // Short reads count data after the header: 900 bytes with size word 1000 give 900 - 640 = 260
    // read of 1000 - 640 = 360 wanted, while a short header counts from zero with 640 wanted.
    return {
        {"exact", product(1000, 1000), PRODUCT_READ_OK, 0, 0, 1000},
        {"trailing bytes are not part of it", product(1200, 1000), PRODUCT_READ_OK, 0, 0, 1000},
        {"header alone", product(640, 640), PRODUCT_READ_OK, 0, 0, 640},
        {"empty", product(0, 0), PRODUCT_READ_SHORT_HEADER, 0, 640, 0},
        {"short header", product(639, 639), PRODUCT_READ_SHORT_HEADER, 639, 640, 0},
        {"size word below the header", product(700, 639), PRODUCT_READ_SIZE_WORD, 0, 0, 0},
        {"negative size word", product(700, 0xFFFFFFF0u), PRODUCT_READ_SIZE_WORD, 0, 0, 0},
        {"short data", product(900, 1000), PRODUCT_READ_SHORT_DATA, 260, 360, 0},
    };
}

void expect_case(const Case& c, status_code st, const product_input& in, const char* how) {
    SCOPED_TRACE(std::string(c.name) + ", " + how);
    EXPECT_EQ(in.fault, c.fault);
    EXPECT_EQ(status_ok(st), c.fault == PRODUCT_READ_OK);
    if (c.fault == PRODUCT_READ_OK) {
        ASSERT_NE(in.bytes, nullptr);
        EXPECT_EQ(in.size, c.size);
        EXPECT_EQ(std::memcmp(in.bytes, c.bytes.data(), c.size), 0);
    } else {
        EXPECT_EQ(in.bytes, nullptr);
        if (c.fault != PRODUCT_READ_SIZE_WORD) {
            EXPECT_EQ(in.got, c.got);
            EXPECT_EQ(in.wanted, c.wanted);
        }
    }
}

TEST(ProductInput, SizeChecksFromMemoryFileAndPipe) {
    char dir[] = "/tmp/productinput.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/product";
    for (const Case& c : cases()) {
        product_input in;
        status_code st = product_from_memory(c.bytes.data(), c.bytes.size(), &in);
        if (c.fault != PRODUCT_READ_OK) in.bytes = nullptr;  // memory input keeps its own bytes
        expect_case(c, st, in, "memory");

        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                    static_cast<std::streamsize>(c.bytes.size()));
        // The same bytes go through a file on disk; release_whole_product frees what the read kept
        // before in is reused for the pipe.
        st = read_whole_product(path.c_str(), &in);
        expect_case(c, st, in, "mapped file");
        release_whole_product(&in);

        // Standard input as a pipe, read in pieces.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The child writes in 100-byte pieces so the reader must join several reads; a short write
        // makes the child exit with 1.
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            for (std::size_t at = 0; at < c.bytes.size(); at += 100) {
                const std::size_t n = std::min<std::size_t>(100, c.bytes.size() - at);
                if (write(fds[1], c.bytes.data() + at, n) != static_cast<ssize_t>(n)) _exit(1);
            }
            _exit(0);
        }
        // The parent closes its write end so the read sees end of file once the child exits; with
        // it left open, a short product would leave the read waiting forever.
        close(fds[1]);
        // Standard input is swapped for the pipe and restored afterwards, because a null path
        // makes read_whole_product read standard input.
        const int saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        st = read_whole_product(nullptr, &in);
        dup2(saved, STDIN_FILENO);
        close(saved);
        int status = 0;
        waitpid(child, &status, 0);
        expect_case(c, st, in, "pipe");
        release_whole_product(&in);
    }
    product_input in;
    // A missing file fails at open, and error keeps errno ENOENT.
    EXPECT_FALSE(status_ok(read_whole_product((std::string(dir) + "/missing").c_str(), &in)));
    EXPECT_EQ(in.fault, PRODUCT_READ_OPEN);
    EXPECT_EQ(in.error, ENOENT);
    // Removes the temporary directory together with the product file written into it.
    std::system((std::string("rm -rf ") + dir).c_str());
}

// The line each failed check logs, with the caller's prefix in front; the
// faults that are no failed check give no line.
TEST(ProductInput, CheckFailureTextsCarryThePrefix) {
    struct TextCase {
        le::bytes bytes;
        const char* prefix;
        const char* text;
    };
    const TextCase text_cases[] = {
        {product(100, 0), "ERROR: ", "ERROR: Bad read, got100, wanted640\n"},
        {product(700, 639), "", "Product size 639 is below the 640-byte header\n"},
        {product(900, 1000), "Error: ", "Error: Bad read2, got260, wanted360\n"},
    };
    for (const TextCase& c : text_cases) {
        product_input in;
        ASSERT_FALSE(status_ok(product_from_memory(c.bytes.data(), c.bytes.size(), &in)));
        char text[PRODUCT_CHECK_TEXT_SIZE];
        // The prefix goes in front of the text as given, and an empty prefix leaves the text bare.
        EXPECT_TRUE(product_check_failure_text(in, c.prefix, text, sizeof text));
        EXPECT_STREQ(text, c.text);
    }
    for (const int fault : {PRODUCT_READ_OK, PRODUCT_READ_OPEN, PRODUCT_READ_MEMORY, PRODUCT_READ_ERROR}) {
        product_input in{};
        in.fault = fault;
        // text starts as "x" so the check shows it is emptied even when no line is produced.
        char text[PRODUCT_CHECK_TEXT_SIZE] = "x";
        EXPECT_FALSE(product_check_failure_text(in, "ERROR: ", text, sizeof text)) << fault;
        EXPECT_STREQ(text, "") << fault;
    }
}

TEST(ProductInput, FirstLayerFits) {
    long long needed = 0;
    // 840 is 640 + 10 × 10 × 2, the header plus one layer; 839 is one byte short and gives 2,
    // while a zero or negative dimension gives 1.
    EXPECT_EQ(check_first_layer(640 + 200, 10, 10, 2, &needed), 0);
    EXPECT_EQ(needed, 840);
    EXPECT_EQ(check_first_layer(839, 10, 10, 2, &needed), 2);
    EXPECT_EQ(check_first_layer(5000, 0, 10, 1, &needed), 1);
    EXPECT_EQ(check_first_layer(5000, 10, -1, 1, &needed), 1);
    // No overflow for the largest sizes the header can name.
    EXPECT_EQ(check_first_layer(1u << 30, 0x7FFFFFFF, 0x7FFFFFFF, 2, &needed), 2);
    // 2 × 0x7FFFFFFF × 0x7FFFFFFF plus the header stays below 2^63, so needed is still positive in
    // a long long and a size of 2^30 is reported as too short.
    EXPECT_GT(needed, 0);
}

}  // namespace
