// SPDX-License-Identifier: MIT
// Damaged and joined streams through the exported calls in stream mode, fed as
// a host feeds them: after damage a byte pattern that reads as headers of
// another kind (version, layer, sampling rate, free format) is not followed,
// while streams that truly change kind still decode whole.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_api.h"
#include "support/test_data.h"
#include "support/test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

// A host loop: spans of at most `span` bytes, topped up behind the unconsumed
// rest, the end margin after the last byte. Returns the output samples.
std::vector<double> host_decode(const bytes& in, size_t span) {
    static const bytes margin = MP3_END_MARGIN;
    bytes all = in;
    all.insert(all.end(), margin.begin(), margin.end());
    mp3_decoder* d = mp3_create(0);
    std::vector<double> out, pcm(4 * 1152 * 2);
    size_t at = 0;
    for (;;) {
        const size_t n = std::min(span, all.size() - at);
        bytes window(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + n));
        mp3_buffers io{window.data(), int32_t(n), 0, pcm.data(), int32_t(pcm.size() * 8), 0};
        mp3_decode(d, &io);
        out.insert(out.end(), pcm.begin(), pcm.begin() + io.out_used / 8);
        at += size_t(io.in_used);
        if (io.in_used == 0 && io.out_used == 0 && at + n == all.size()) break;
        EXPECT_FALSE(io.in_used == 0 && io.out_used == 0 && n == span) << "a full span made no progress";
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    mp3_destroy(d);
    return out;
}

std::optional<bytes> vector_file(const std::string& name) {
    return zeb_test::read_file(zeb_test::vectors_dir() + "/" + name + ".bit");
}

// 16 random bytes over the header of a frame of a mono stream whose frames
// carry a byte pattern that reads as a chain of free-format stereo headers.
TEST(ApiDamage, BurstDoesNotStartAFalseChain) {
    if (zeb_test::vectors_dir().empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    const auto clean = vector_file("l3-he_44khz");
    ASSERT_TRUE(clean);
    for (size_t span : {size_t(2889), size_t(4096), size_t(16384), clean->size() + 8}) {
        const size_t intact = host_decode(*clean, span).size();
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            bytes data = *clean;
            std::mt19937 rng(seed);
            for (size_t i = 19948; i <= 19963; ++i) data[i] = uint8_t(rng());
            const size_t got = host_decode(data, span).size();
            EXPECT_LE(got, intact) << "span " << span << ", seed " << seed;
            EXPECT_GE(got, intact - 6 * 1152) << "span " << span << ", seed " << seed;
        }
    }
}

// Sets the sampling-frequency code of every header of a free-format stream.
bytes with_rate_code(bytes s, int code) {
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
        if (s[i] == 0xFF && (s[i + 1] & 0xE0) == 0xE0 && (s[i + 2] >> 4) == 0) {
            s[i + 2] = uint8_t((s[i + 2] & 0xF3) | code << 2);
        }
    }
    return s;
}

// Two streams of different kinds joined, directly or with foreign bytes or a
// tag between them: every frame of both decodes (the second's first frame may
// decode only thanks to the first's reservoir).
TEST(ApiDamage, JoinedStreamsOfAnotherKindDecodeWhole) {
    if (zeb_test::vectors_dir().empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    const auto he = vector_file("l3-he_44khz"), compl_ = vector_file("l3-compl"), fl10 = vector_file("l2-fl10"),
               fl13 = vector_file("l2-fl13"), free_ = vector_file("l3-he_free"), fl1 = vector_file("l1-fl1");
    ASSERT_TRUE(he && compl_ && fl10 && fl13 && free_ && fl1);
    const struct {
        const char* name;
        bytes a, b;
    } joins[] = {
        {"44.1 kHz then 48 kHz Layer III", *he, *compl_},
        {"Layer II at 32 kHz then 48 kHz", *fl10, *fl13},
        {"free format at 44.1 kHz then at 48 kHz", *free_, with_rate_code(*free_, 1)},
        {"Layer I then Layer III", *fl1, *compl_},
    };
    bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    tag.resize(30, 0x41);
    const bytes id3v2 = tag;
    const bytes junk = {0x12, 0xFF, 0x34, 0x56, 0xFF, 0xF0, 0x00, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
    const bytes nothing;
    for (const auto& j : joins) {
        const size_t a = host_decode(j.a, 16384).size(), b = host_decode(j.b, 16384).size();
        for (const bytes* between : {&nothing, &junk, &id3v2}) {
            bytes joined = j.a;
            joined.insert(joined.end(), between->begin(), between->end());
            joined.insert(joined.end(), j.b.begin(), j.b.end());
            for (size_t span : {size_t(4096), size_t(16384)}) {
                const size_t got = host_decode(joined, span).size();
                EXPECT_GE(got, a + b) << j.name << ", " << between->size() << " bytes between, span " << span;
                EXPECT_LE(got, a + b + 1152 * 2) << j.name << ", " << between->size() << " bytes between";
            }
        }
    }
}

}  // namespace
