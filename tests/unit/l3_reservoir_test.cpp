// SPDX-License-Identifier: MIT
// The bit reservoir on plain bytes: what open_main_data lets the granules read,
// and what keep_main_data leaves for the next frame.
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "layer3/l3_reservoir.h"

namespace {

using zeb::l3_main_data;
using zeb::l3_reservoir;

// Bytes whose value tells where they came from.
std::vector<uint8_t> run_of(uint8_t first, size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Everything a reader yields, byte by byte, up to its bound and 4 bytes past it.
std::vector<uint8_t> read_all(zeb::bit_reader r, int32_t extra = 0) {
    std::vector<uint8_t> v;
    for (int32_t i = 0; i < r.size + extra; ++i) v.push_back(static_cast<uint8_t>(zeb::read_bits(r, 8)));
    return v;
}

std::vector<uint8_t> held(const l3_reservoir& rv) {
    return {rv.main_data_reservoir, rv.main_data_reservoir + rv.reservoir_fill};
}

struct L3Reservoir : ::testing::Test {
    l3_reservoir rv{};
    std::vector<uint8_t> after;  // the bytes after the frame
    zeb::frame_header h{};
    void follow_with(std::vector<uint8_t> bytes) {
        after = std::move(bytes);
        h.next_frame = after.data();
        h.bytes_after_frame = static_cast<int32_t>(after.size());
    }
    void hold(const std::vector<uint8_t>& bytes) {
        std::memcpy(rv.main_data_reservoir, bytes.data(), bytes.size());
        rv.reservoir_fill = static_cast<int32_t>(bytes.size());
    }
};

// A Layer III MPEG-1 header without CRC whose main_data_begin is `begin`.
std::vector<uint8_t> layer3_header(int begin) {
    return {0xFF, 0xFB, 0x90, 0x64, static_cast<uint8_t>(begin >> 1), static_cast<uint8_t>((begin & 1) << 7), 0, 0};
}

TEST_F(L3Reservoir, granules_read_the_kept_tail_then_the_frame_and_nothing_else) {
    hold(run_of(0, 100));
    const std::vector<uint8_t> frame = run_of(200, 30);
    const l3_main_data md = zeb::open_main_data(rv, frame.data(), 30, 40);
    ASSERT_TRUE(md.present);
    ASSERT_EQ(md.reader.size, 70);
    std::vector<uint8_t> want = run_of(60, 40);
    want.insert(want.end(), frame.begin(), frame.end());
    want.insert(want.end(), 4, 0);  // past the valid bytes: zeros, whatever the buffer holds
    EXPECT_EQ(read_all(md.reader, 4), want);
}

TEST_F(L3Reservoir, main_data_begin_zero_reads_the_frame_alone_and_drops_the_rest) {
    hold(run_of(0, 100));
    const std::vector<uint8_t> frame = run_of(200, 30);
    const l3_main_data md = zeb::open_main_data(rv, frame.data(), 30, 0);
    ASSERT_TRUE(md.present);
    EXPECT_EQ(md.reader.base, frame.data());
    EXPECT_EQ(read_all(md.reader), frame);
    EXPECT_EQ(rv.reservoir_fill, 0);
}

TEST_F(L3Reservoir, reaching_back_further_than_kept_opens_nothing) {
    hold(run_of(0, 100));
    const std::vector<uint8_t> frame = run_of(200, 30);
    const l3_main_data md = zeb::open_main_data(rv, frame.data(), 30, 101);
    EXPECT_FALSE(md.present);
    EXPECT_EQ(md.reader.size, 0);
    // The frame's bytes are still kept for the next one.
    follow_with(layer3_header(30));
    zeb::keep_main_data(rv, md, h, 0);
    EXPECT_EQ(held(rv), frame);
}

// What is kept after a frame: in stream mode exactly what the next header asks
// for, when that much is known; in single-frame mode the last bytes up to 511.
TEST_F(L3Reservoir, keeps_what_the_next_frame_points_back_to) {
    struct row {
        const char* what;
        std::vector<uint8_t> next;
        int32_t single_frame;
        int32_t kept;  // the last `kept` bytes of reservoir tail + frame
    };
    std::vector<uint8_t> with_crc = {0xFF, 0xFA, 0x90, 0x64, 0xAB, 0xCD, 25 >> 1, (25 & 1) << 7};
    const row rows[] = {
        {"Layer III", layer3_header(25), 0, 25},
        {"Layer III, all that is known", layer3_header(70), 0, 70},
        {"Layer III, more than is known", layer3_header(71), 0, 0},
        {"Layer III with CRC", with_crc, 0, 25},
        {"MPEG-2 Layer III: 8 bits", {0xFF, 0xF3, 0x80, 0xC0, 33, 0, 0, 0}, 0, 33},
        {"Layer II", {0xFF, 0xFD, 0x90, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"zeros", std::vector<uint8_t>(8, 0), 0, 0},
        {"a header cut short", {0xFF, 0xFB}, 0, 0},
        {"single-frame mode", {}, 1, 70},
    };
    const std::vector<uint8_t> frame = run_of(200, 30);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        rv = {};
        hold(run_of(0, 100));
        const l3_main_data md = zeb::open_main_data(rv, frame.data(), 30, 40);
        follow_with(r.next);
        zeb::keep_main_data(rv, md, h, r.single_frame);
        std::vector<uint8_t> known = run_of(60, 40);
        known.insert(known.end(), frame.begin(), frame.end());
        EXPECT_EQ(held(rv), std::vector<uint8_t>(known.end() - r.kept, known.end()));
    }
}

// Single-frame mode keeps at most the largest reach-back, 511 bytes.
TEST_F(L3Reservoir, single_frame_mode_keeps_at_most_511_bytes) {
    const std::vector<uint8_t> frame = run_of(0, 1400);
    const l3_main_data md = zeb::open_main_data(rv, frame.data(), 1400, 0);
    zeb::keep_main_data(rv, md, h, 1);
    EXPECT_EQ(held(rv), std::vector<uint8_t>(frame.end() - 511, frame.end()));
}

}  // namespace
