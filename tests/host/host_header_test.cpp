// SPDX-License-Identifier: MIT
// The host's header parser must agree with the decoder's on which words start
// frames and how long those frames are, or frame splitting would hand the decoder
// spans it reads differently.
#include <gtest/gtest.h>

#include "host_header.h"
#include "stream/frame_header.h"

namespace {

using namespace zeb::host;

TEST(HostHeader, AgreesWithDecoderOnEveryHeaderWord) {
    size_t valid = 0;
    for (uint32_t low = 0; low < (1u << 21); ++low) {
        const uint32_t word = 0xFFE00000u | low;
        const uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
        mpeg_header h{};
        const header_status st = parse_header(b, h);
        zeb::frame_header d{};
        const int ok = zeb::parse_frame_header(word, d);
        const bool reserved_version = ((word >> 19) & 3) == 1;
        if (reserved_version) {
            // The decoder reads the reserved version code as MPEG-2.5; the host
            // follows the standard and takes no frames from it.
            ASSERT_EQ(st, header_status::invalid) << std::hex << word;
            continue;
        }
        // Free-format headers are valid to both; only their distance gives a length.
        ASSERT_EQ(st == header_status::valid || st == header_status::free_format, ok == 1) << std::hex << word;
        if (st != header_status::valid) continue;
        ++valid;
        ASSERT_EQ(h.frame_length, d.frame_length) << std::hex << word;
        ASSERT_EQ(h.samples_per_frame, d.samples_per_frame) << std::hex << word;
        ASSERT_EQ(h.channels, d.channels) << std::hex << word;
        ASSERT_EQ(h.sample_rate, d.sample_rate) << std::hex << word;
        ASSERT_EQ(h.crc_present, d.crc_present == 1) << std::hex << word;
    }
    EXPECT_GT(valid, 0u);
}

TEST(HostHeader, FieldsOfKnownHeaders) {
    struct row {
        uint32_t word;
        header_status status;
        mpeg_version version;
        int layer, bitrate, rate, channels, spf, length;
    };
    const row rows[] = {
        {0xFFFB9064, header_status::valid, mpeg_version::mpeg1, 3, 128, 44100, 2, 1152, 417},
        {0xFFFB9264, header_status::valid, mpeg_version::mpeg1, 3, 128, 44100, 2, 1152, 418},  // padded
        {0xFFF3A0C4, header_status::valid, mpeg_version::mpeg2, 3, 96, 22050, 1, 576, 313},
        {0xFFE3A0C4, header_status::valid, mpeg_version::mpeg25, 3, 96, 11025, 1, 576, 626},
        {0xFFFDA404, header_status::valid, mpeg_version::mpeg1, 2, 192, 48000, 2, 1152, 576},
        {0xFFFF8004, header_status::valid, mpeg_version::mpeg1, 1, 256, 44100, 2, 384, 276},
        {0xFFFB0064, header_status::free_format, mpeg_version::mpeg1, 3, 0, 44100, 2, 1152, 0},
        {0xFFFBF064, header_status::invalid, mpeg_version::mpeg1, 0, 0, 0, 0, 0, 0},  // bit-rate index 15
        {0xFFFB9C64, header_status::invalid, mpeg_version::mpeg1, 0, 0, 0, 0, 0, 0},  // sampling-frequency code 3
        {0xFFF99064, header_status::invalid, mpeg_version::mpeg1, 0, 0, 0, 0, 0, 0},  // layer code 0
        {0xFFEB9064, header_status::invalid, mpeg_version::mpeg1, 0, 0, 0, 0, 0, 0},  // reserved version
        {0xFF7B9064, header_status::invalid, mpeg_version::mpeg1, 0, 0, 0, 0, 0, 0},  // no sync
    };
    for (const row& r : rows) {
        const uint8_t b[4] = {uint8_t(r.word >> 24), uint8_t(r.word >> 16), uint8_t(r.word >> 8), uint8_t(r.word)};
        mpeg_header h{};
        ASSERT_EQ(parse_header(b, h), r.status) << std::hex << r.word;
        if (r.status == header_status::invalid) continue;
        EXPECT_EQ(h.version, r.version) << std::hex << r.word;
        EXPECT_EQ(h.layer, r.layer) << std::hex << r.word;
        EXPECT_EQ(h.bitrate, r.bitrate) << std::hex << r.word;
        EXPECT_EQ(h.sample_rate, r.rate) << std::hex << r.word;
        EXPECT_EQ(h.channels, r.channels) << std::hex << r.word;
        EXPECT_EQ(h.samples_per_frame, r.spf) << std::hex << r.word;
        EXPECT_EQ(h.frame_length, r.length) << std::hex << r.word;
    }
}

}  // namespace
