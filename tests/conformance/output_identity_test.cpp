// SPDX-License-Identifier: MIT
// Output identity: every conformance vector and every bundled test input decodes
// to exactly the doubles recorded here. The hashes were taken with the generic
// kernels; this slice runs once per kernel tier, so every tier must reproduce
// the generic code's bits, and a change of any stage's arithmetic shows here.
//
// After a deliberate change of the arithmetic, print the new values with
//   ZEB_MP3_PRINT_HASHES=1 build/release/tests/zeb_conformance_tests
//     --generic --gtest_filter='*OutputIdentity*'
#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_data.h"
#include "support/test_support.h"

namespace {

struct identity_case {
    const char* where;  // "vectors" (the conformance directory) or "source" (this tree)
    const char* file;
    size_t values;      // doubles written, all channels
    uint64_t hash;      // FNV-1a over the bytes of the doubles, little-endian
};

std::ostream& operator<<(std::ostream& os, const identity_case& c) { return os << c.file; }

uint64_t fnv1a(const std::vector<double>& v) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (double d : v) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) {
            h ^= (bits >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

class OutputIdentity : public ::testing::TestWithParam<identity_case> {};

TEST_P(OutputIdentity, decodes_to_the_recorded_bits) {
    const identity_case& c = GetParam();
    std::string path;
    if (std::strcmp(c.where, "vectors") == 0) {
        const std::string dir = zeb_test::vectors_dir();
        if (dir.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
        path = dir + "/" + c.file;
    } else {
        path = std::string(ZEB_MP3_SOURCE_DIR) + "/" + c.file;
    }
    const auto stream = zeb_test::read_file(path);
    if (!stream && std::strcmp(c.where, "vectors") == 0) ZEB_MISSING_TEST_DATA(path << " missing");
    ASSERT_TRUE(stream) << path;
    const zeb_test::decoded out = zeb_test::decode_stream(*stream);
    const uint64_t h = fnv1a(out.samples);
    if (std::getenv("ZEB_MP3_PRINT_HASHES") != nullptr) {
        std::printf("    {\"%s\", \"%s\", %zu, 0x%016" PRIx64 "ull},\n", c.where, c.file, out.samples.size(), h);
    }
    EXPECT_EQ(out.samples.size(), c.values) << c.file;
    EXPECT_EQ(h, c.hash) << c.file << std::hex << ": got 0x" << h;
}

// Taken with the generic kernels (--generic) on x86-64, last when the start-up
// tables came to be computed with the project's own correctly rounded
// arithmetic (pow43_table changed). The same values hold on every target (32-bit
// x86, 64-bit ARM): the cross builds run this slice too.
const identity_case cases[] = {
    {"vectors", "M2L3_compl24.bit", 122112, 0xe85d93edb06cb647ull},
    {"vectors", "l1-fl1.bit", 37632, 0x763ee77711e51aaeull},
    {"vectors", "l1-fl2.bit", 37632, 0x5be14bfebfd88cf6ull},
    {"vectors", "l1-fl4.bit", 18816, 0x0dfa0487408341dfull},
    {"vectors", "l1-fl6.bit", 37632, 0xb405a1a531120ff8ull},
    {"vectors", "l2-fl10.bit", 112896, 0xf95ce83d1da6b3a5ull},
    {"vectors", "l2-fl11.bit", 112896, 0x9d3900677f00e540ull},
    {"vectors", "l2-fl13.bit", 56448, 0x59c4c857c03e3dc3ull},
    {"vectors", "l2-fl14.bit", 36864, 0xdd959e5f324e0d9bull},
    {"vectors", "l2-test32.bit", 145152, 0xeedcd0ef253cb136ull},
    {"vectors", "l3-compl.bit", 248832, 0x7a20e9f22ddf92c3ull},
    {"vectors", "l3-he_44khz.bit", 472320, 0x28c6a4b5b0f5aba3ull},
    {"vectors", "l3-he_free.bit", 156672, 0x5c2b77a527c55358ull},
    {"vectors", "l3-he_mode.bit", 262656, 0x8d4a30901cd01379ull},
    {"vectors", "l3-si.bit", 135936, 0x6b5069fd6cdd6a61ull},
    {"vectors", "l3-si_block.bit", 73728, 0xe2a2465698840ad1ull},
    {"vectors", "l3-si_huff.bit", 86400, 0xeb47109e3bb59bfbull},
    {"source", "samples/demo.mp3", 359424, 0x22cec8c73e3a422eull},
    {"source", "tests/cli/data/free_32k_mono.mp2", 10368, 0xf53c17b42789b6ffull},
    {"source", "tests/cli/data/free_44k_stereo.mp3", 46080, 0x8658c80d81c779a1ull},
    {"source", "tests/cli/data/free_48k_stereo.mp2", 29952, 0xace0eaeecea1f8c6ull},
    {"source", "tests/cli/data/gapless_22k_mono.mp3", 17280, 0x6cf9eca46563df1full},
    {"source", "tests/cli/data/gapless_44k_stereo.mp3", 66816, 0x0a16f55ec56cabc0ull},
    {"source", "tests/cli/data/mpeg25_11k_stereo.mp3", 26496, 0x19f2773c15a642afull},
    {"source", "tests/cli/data/mpeg25_8k_mono.mp3", 9792, 0xc16d11273ccf886full},
    {"source", "tests/cli/data/noreservoir_44k_mono.mp3", 14976, 0x3dd21e3ab1bcf447ull},
    {"source", "tests/cli/data/tone_48k.mp2", 18432, 0xb1ab4e3d8cd6498dull},
};

INSTANTIATE_TEST_SUITE_P(all, OutputIdentity, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<identity_case>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
