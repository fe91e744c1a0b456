// SPDX-License-Identifier: MIT
// Whole streams through the exported calls: what a host relies on beyond the
// decode loop's accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zeb_mp3/mp3_api.h"
#include "support/test_support.h"

namespace {

// A LAME-encoded stereo stream that uses the bit reservoir.
std::vector<uint8_t> demo() {
    auto bytes = zeb_test::read_file(std::string(ZEB_MP3_SOURCE_DIR) + "/samples/demo.mp3");
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<uint8_t>{});
}

// Decodes all of in (plus the 8-byte margin) in one span into an output area
// that starts `misalign` bytes into its block.
std::vector<double> decode_into(mp3_decoder* d, std::vector<uint8_t> in, size_t misalign) {
    in.insert(in.end(), 8, 0);
    std::vector<uint8_t> area(misalign + (8u << 20));
    mp3_buffers io{in.data(), int32_t(in.size()), 0, area.data() + misalign, int32_t(area.size() - misalign), 0};
    EXPECT_EQ(mp3_decode(d, &io), 0);
    std::vector<double> out(size_t(io.out_used) / 8);
    std::memcpy(out.data(), area.data() + misalign, out.size() * 8);
    return out;
}

// A second instance decodes the same input to the same output, and so does an
// output area that is not 8-byte aligned.
TEST(ApiStream, InstancesAndAlignmentGiveIdenticalOutput) {
    const std::vector<uint8_t> in = demo();
    mp3_decoder* a = mp3_create(0);
    mp3_decoder* b = mp3_create(0);
    mp3_decoder* c = mp3_create(0);
    const std::vector<double> first = decode_into(a, in, 0);
    ASSERT_GT(first.size(), 100000u);
    const std::vector<double> second = decode_into(b, in, 0);
    const std::vector<double> odd = decode_into(c, in, 3);
    ASSERT_EQ(second.size(), first.size());
    ASSERT_EQ(odd.size(), first.size());
    EXPECT_EQ(std::memcmp(second.data(), first.data(), first.size() * 8), 0);
    EXPECT_EQ(std::memcmp(odd.data(), first.data(), first.size() * 8), 0);
    mp3_destroy(a);
    mp3_destroy(b);
    mp3_destroy(c);
}

// After a flush the reservoir is empty: the first frame whose main data begins
// in earlier frames fails, and decoding resumes by itself a few frames later.
TEST(ApiStream, FlushEmptiesTheReservoir) {
    const std::vector<uint8_t> in = demo();
    const auto frames = zeb_test::split_frames(in);
    ASSERT_GT(frames.size(), 40u);
    // Frames whose main_data_begin (9 bits after header, and CRC if any) is above 0.
    auto reaches_back = [](const std::vector<uint8_t>& f) {
        const size_t at = (f[1] & 1) ? 4 : 6;
        return ((f[at] << 1) | (f[at + 1] >> 7)) > 0;
    };
    size_t k = 20;
    while (k < frames.size() && !reaches_back(frames[k])) ++k;
    ASSERT_LT(k + 10, frames.size());

    mp3_decoder* d = mp3_create(0);
    std::vector<uint8_t> head;
    for (size_t i = 0; i < k; ++i) head.insert(head.end(), frames[i].begin(), frames[i].end());
    ASSERT_FALSE(decode_into(d, head, 0).empty());
    mp3_flush(d);

    std::vector<uint8_t> one = frames[k];
    one.insert(one.end(), frames[k + 1].begin(), frames[k + 1].begin() + 8);
    std::vector<uint8_t> out(1 << 16);
    mp3_buffers io{one.data(), int32_t(one.size()), 0, out.data(), int32_t(out.size()), 0};
    EXPECT_EQ(mp3_decode(d, &io), -1);
    EXPECT_EQ(io.in_used, int32_t(frames[k].size()));
    EXPECT_EQ(io.out_used, 0);

    std::vector<uint8_t> rest;
    for (size_t i = k + 1; i < frames.size(); ++i) rest.insert(rest.end(), frames[i].begin(), frames[i].end());
    const std::vector<double> resumed = decode_into(d, rest, 0);
    EXPECT_GE(resumed.size(), (frames.size() - k - 1 - 4) * 1152 * 2);
    mp3_destroy(d);
}

}  // namespace
