// SPDX-License-Identifier: MIT
#include "support/conformance.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "stream/frame_header.h"
#include "support/test_support.h"
#include "support/test_data.h"

namespace zeb_test {

namespace {

// Stricter than comparing with ==, since 0.0 and -0.0 differ here. Sizes are compared first, so
// memcmp stays inside both buffers.
bool bit_identical(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// The one-call decode is the baseline: it is measured against the reference within a tolerance,
// and the other ways of feeding the stream must then match it bit for bit.
void check_vector(const vector_case& c) {
    const std::string dir = vectors_dir();
    // Both branches of the macro return from this function, so the code below has a directory to
    // read from.
    if (dir.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    const auto stream = read_file(dir + "/" + c.name + ".bit");
    const auto ref = read_pcm16(dir + "/" + c.name + ".pcm");
    if (!stream || ref.empty()) ZEB_MISSING_TEST_DATA(c.name << ": vector files missing in " << dir);

    const decoded whole = decode_stream(*stream);
    const size_t frames = split_frames(*stream).size();
    ASSERT_FALSE(whole.samples.empty()) << c.name << ": no output";

    switch (c.rule) {
        case length_rule::exact:
            EXPECT_EQ(whole.samples.size(), ref.size()) << c.name;
            break;
        case length_rule::reference_padded:
            // The padded reference can't give the exact length, so it comes from the frame count:
            // 10 stereo frames of 1152 samples must give 23040 values.
            EXPECT_EQ(whole.samples.size(), frames * c.samples_per_frame * size_t(c.channels)) << c.name;
            EXPECT_LE(whole.samples.size(), ref.size()) << c.name;
            break;
        case length_rule::one_frame_more:
            EXPECT_EQ(whole.samples.size(), ref.size() + c.samples_per_frame * size_t(c.channels)) << c.name;
            break;
    }

    // Compares only up to the shorter length, so missing or extra samples are caught by the length
    // rules above, not here.
    const comparison cmp = compare_s16(whole.samples, ref);
    std::printf("[ vector   ] %-14s samples %zu (reference %zu), max diff %d LSB, PSNR %.2f dB\n", c.name,
                whole.samples.size(), ref.size(), cmp.max_diff, cmp.psnr);
    ::testing::Test::RecordProperty("max_diff", cmp.max_diff);
    ::testing::Test::RecordProperty("psnr", std::to_string(cmp.psnr));
    EXPECT_LE(cmp.max_diff, 1) << c.name;
    // With a peak of 32767, 96 dB allows a mean squared error of about 0.27, so roughly 27% of the
    // samples may be off by one LSB.
    EXPECT_GE(cmp.psnr, 96.0) << c.name;

    // The fixed seed makes the chunk sizes repeatable with a given standard library. Both chunked
    // decodes draw from this one generator, so their order matters too.
    std::mt19937 rng(12345);
    const decoded chunked = decode_stream(*stream, 3000, &rng);
    EXPECT_TRUE(bit_identical(chunked.samples, whole.samples)) << c.name << ": random chunks differ";
    const decoded tiny = decode_stream(*stream, 7, &rng);
    EXPECT_TRUE(bit_identical(tiny.samples, whole.samples)) << c.name << ": small chunks differ";

    // A file may end inside a frame: neither mode decodes such a tail.
    std::vector<std::vector<uint8_t>> spans = split_frames(*stream);
    const decoded single = decode_frames(spans);
    EXPECT_TRUE(bit_identical(single.samples, whole.samples)) << c.name << ": single-frame mode differs";
    // Bytes after a frame in its span are consumed but are no part of the frame:
    // they never reach the reservoir that later frames read. (A free-format
    // frame has no length of its own: there the span is the frame.)
    zeb::frame_header first{};
    // The emptiness test must come first, because spans[0] is read right after it.
    if (!spans.empty() && zeb::parse_frame_header(zeb::header_word(spans[0].data()), first) &&
        first.bitrate_index != 0) {
        // Lengthens the spans in place, so the single-frame decode above has to run before this.
        for (auto& span : spans) span.push_back(0x5A);
        const decoded longer = decode_frames(spans);
        EXPECT_TRUE(bit_identical(longer.samples, whole.samples)) << c.name << ": spans one byte longer differ";
    }
}

}  // namespace zeb_test
