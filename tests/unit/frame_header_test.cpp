// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "stream/frame_header.h"

namespace {

struct header_case {
    uint32_t word;
    int valid;
    int32_t layer, lsf, mpeg25, crc_present, channels, sample_rate_index, sample_rate, bitrate;
    int32_t frame_length, samples_per_frame;
};

class FrameHeader : public testing::TestWithParam<header_case> {};

TEST_P(FrameHeader, Parses) {
    const header_case& c = GetParam();
    zeb::frame_header h{};
    ASSERT_EQ(zeb::parse_frame_header(c.word, h), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.lsf, c.lsf);
    EXPECT_EQ(h.mpeg25, c.mpeg25);
    EXPECT_EQ(h.crc_present, c.crc_present);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.sample_rate_index, c.sample_rate_index);
    EXPECT_EQ(h.sample_rate, c.sample_rate);
    EXPECT_EQ(h.bitrate, c.bitrate);
    EXPECT_EQ(h.frame_length, c.frame_length);
    EXPECT_EQ(h.samples_per_frame, c.samples_per_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Words, FrameHeader,
    testing::Values(
        // MPEG-1 Layer III 128 kbit/s 44.1 kHz joint stereo, without and with padding.
        header_case{0xFFFB9064, 1, 3, 0, 0, 0, 2, 0, 44100, 128, 417, 1152},
        header_case{0xFFFB9264, 1, 3, 0, 0, 0, 2, 0, 44100, 128, 418, 1152},
        // MPEG-1 Layer I 32 kbit/s 44.1 kHz stereo; the same with a CRC word.
        header_case{0xFFFF1000, 1, 1, 0, 0, 0, 2, 0, 44100, 32, 32, 384},
        header_case{0xFFFE1000, 1, 1, 0, 0, 1, 2, 0, 44100, 32, 32, 384},
        // MPEG-2 Layer III 64 kbit/s 22.05 kHz single channel.
        header_case{0xFFF380C0, 1, 3, 1, 0, 0, 1, 3, 22050, 64, 208, 576},
        // MPEG-2.5 Layer III 8 kbit/s 8 kHz; the reserved version code parses the same.
        header_case{0xFFE318C0, 1, 3, 1, 1, 0, 1, 8, 8000, 8, 72, 576},
        header_case{0xFFEB18C0, 1, 3, 1, 1, 0, 1, 8, 8000, 8, 72, 576},
        // MPEG-2 Layer II keeps 1152 samples; MPEG-1 Layer II 384 kbit/s 44.1 kHz + padding.
        header_case{0xFFF5E000, 1, 2, 1, 0, 0, 2, 3, 22050, 160, 1044, 1152},
        header_case{0xFFFDE200, 1, 2, 0, 0, 0, 2, 0, 44100, 384, 1254, 1152},
        // Layer I 448 kbit/s at 32 kHz with padding.
        header_case{0xFFFFEA00, 1, 1, 0, 0, 0, 2, 2, 32000, 448, 676, 384},
        // Largest Layer III frame: MPEG-1 320 kbit/s at 32 kHz with padding.
        header_case{0xFFFBEA00, 1, 3, 0, 0, 0, 2, 2, 32000, 320, 1441, 1152},
        // Reserved emphasis is accepted.
        header_case{0xFFFB9066, 1, 3, 0, 0, 0, 2, 0, 44100, 128, 417, 1152},
        // Free format: valid, with the length (and bit rate) left to the decode loop.
        header_case{0xFFFB0064, 1, 3, 0, 0, 0, 2, 0, 44100, 0, 0, 1152},
        header_case{0xFFF500C0, 1, 2, 1, 0, 0, 1, 3, 22050, 0, 0, 1152},
        // Invalid: layer code 0, bit-rate index 15, sampling code 3, broken sync.
        header_case{0xFFF91000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        header_case{0xFFFBF064, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        header_case{0xFFFB9C64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        header_case{0xFFDB9064, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

TEST(FrameHeader, LeavesTheFramePlaceAlone) {
    const uint8_t bytes[1] = {0};
    zeb::frame_header h{};
    h.next_frame = bytes;
    h.bytes_after_frame = 123;
    ASSERT_EQ(zeb::parse_frame_header(0xFFFB9064, h), 1);
    EXPECT_EQ(h.next_frame, bytes);
    EXPECT_EQ(h.bytes_after_frame, 123);
}

TEST(FrameHeader, BitrateTableTellingValues) {
    EXPECT_EQ(zeb::bitrate_table[0][14], 448);
    EXPECT_EQ(zeb::bitrate_table[2][14], 320);
    EXPECT_EQ(zeb::bitrate_table[3][14], 256);
    EXPECT_EQ(zeb::bitrate_table[4][14], 160);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(zeb::bitrate_table[row][1], row < 4 ? 32 : 8);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(zeb::bitrate_table[4][i], zeb::bitrate_table[5][i]);
}

// Every valid header gives a frame that fits the largest span the API promises
// to need (2889 bytes = largest frame + 8), and holds at least its header and CRC.
TEST(FrameHeader, EveryValidWordHasASaneLength) {
    for (uint32_t top = 0; top < (1u << 13); ++top) {
        const uint32_t word = 0xFFE00000u | (top << 8);
        zeb::frame_header h{};
        if (!zeb::parse_frame_header(word, h)) continue;
        if (h.bitrate_index == 0) {
            // The free-format bound: the top bit rate's frame, padded.
            zeb::set_free_format_slots(h, zeb::free_format_max_slots(h));
            const int32_t longest = h.frame_length + (h.padding ? 0 : zeb::slot_bytes(h));
            EXPECT_LE(longest + 8, 2889) << std::hex << word;
            EXPECT_GE(zeb::free_format_min_length(h), 4 + 2 * h.crc_present) << std::hex << word;
            continue;
        }
        EXPECT_GE(h.frame_length, 24) << std::hex << word;
        EXPECT_LE(h.frame_length + 8, 2889) << std::hex << word;
    }
}

// The free-format bound per layer and version, and the bit rate measured back
// from a frame's slots.
TEST(FrameHeader, FreeFormatBoundAndMeasuredRate) {
    struct bound_case {
        uint32_t word;
        int32_t max_slots;  // at the top bit rate
        int32_t slots, bitrate;
    };
    const bound_case cases[] = {
        {0xFFFF0800, 168, 35, 93},     // MPEG-1 Layer I 32 kHz: 448 kbit/s; 35 slots of 4 bytes
        {0xFFFD0800, 1728, 326, 72},   // MPEG-1 Layer II 32 kHz: 384 kbit/s
        {0xFFFB0800, 1440, 326, 72},   // MPEG-1 Layer III 32 kHz: 320 kbit/s
        {0xFFFB0000, 1044, 326, 99},   // MPEG-1 Layer III 44.1 kHz
        {0xFFE50800, 2880, 100, 5},    // MPEG-2.5 Layer II 8 kHz: 160 kbit/s, the largest
        {0xFFE30800, 1440, 100, 11},   // MPEG-2.5 Layer III 8 kHz
        {0xFFF70800, 192, 10, 13},     // MPEG-2 Layer I 16 kHz: 256 kbit/s
    };
    for (const auto& c : cases) {
        zeb::frame_header h{};
        ASSERT_EQ(zeb::parse_frame_header(c.word, h), 1) << std::hex << c.word;
        EXPECT_EQ(zeb::free_format_max_slots(h), c.max_slots) << std::hex << c.word;
        zeb::set_free_format_slots(h, c.slots);
        EXPECT_EQ(h.frame_length, c.slots * zeb::slot_bytes(h)) << std::hex << c.word;
        EXPECT_EQ(h.bitrate, c.bitrate) << std::hex << c.word;
    }
}

}  // namespace
