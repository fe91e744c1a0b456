// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_test_util.h"
#include "host_xing.h"

namespace {

using namespace zeb::host;
using namespace zeb_cli_test;

std::optional<info_frame> parse(const bytes& f) {
    mpeg_header h{};
    EXPECT_EQ(parse_header(f.data(), h), header_status::valid);
    return parse_info_frame(f.data(), f.size(), h);
}

TEST(HostXing, LameTagFields) {
    // MPEG-1 stereo, MPEG-1 mono, MPEG-2 mono: the tag sits after side information
    // of 32, 17 and 9 bytes.
    for (uint32_t word : {0xFFFB9064u, 0xFFFB90C4u, 0xFFF3A0C4u}) {
        const auto info = parse(lame_info_frame(word, 1234, 576, 1100));
        ASSERT_TRUE(info) << std::hex << word;
        EXPECT_EQ(info->kind, info_kind::info);
        EXPECT_EQ(info->frames.value_or(0), 1234u);
        EXPECT_TRUE(info->has_toc);
        ASSERT_TRUE(info->lame);
        EXPECT_EQ(info->lame->encoder, "LAME3.100");
        EXPECT_EQ(info->lame->encoder_delay, 576);
        EXPECT_EQ(info->lame->padding, 1100);
        EXPECT_TRUE(info->lame->crc_ok);
        EXPECT_TRUE(info->lame->trusted());
    }
}

TEST(HostXing, TrustNeedsCrcOrKnownEncoder) {
    const auto xing = parse(lame_info_frame(0xFFFB9064, 10, 576, 100, false, "LAME3.99r", "Xing"));
    ASSERT_TRUE(xing && xing->lame);
    EXPECT_EQ(xing->kind, info_kind::xing);
    EXPECT_FALSE(xing->lame->crc_ok);
    EXPECT_TRUE(xing->lame->trusted());  // named encoder
    const auto other = parse(lame_info_frame(0xFFFB9064, 10, 576, 100, false, "GOGO1.0"));
    ASSERT_TRUE(other && other->lame);
    EXPECT_FALSE(other->lame->trusted());
    const auto good = parse(lame_info_frame(0xFFFB9064, 10, 576, 100, true, "GOGO1.0"));
    EXPECT_TRUE(good->lame->trusted());  // its CRC vouches for it
}

TEST(HostXing, VbriAndOrdinaryFrames) {
    bytes f = frame(0xFFFB9064, 0);
    std::memcpy(&f[36], "VBRI", 4);
    f[36 + 17] = 77;  // frame count, big-endian
    const auto vbri = parse(f);
    ASSERT_TRUE(vbri);
    EXPECT_EQ(vbri->kind, info_kind::vbri);
    EXPECT_EQ(vbri->frames.value_or(0), 77u);
    EXPECT_FALSE(parse(frame(0xFFFB9064, 0)));
    // Only Layer III streams carry information frames.
    bytes l2 = frame(0xFFFDA404, 0);
    std::memcpy(&l2[36], "Info", 4);
    EXPECT_FALSE(parse(l2));
}

TEST(HostXing, TruncatedFieldsAreNotRead) {
    bytes f = lame_info_frame(0xFFFB9064, 10, 576, 100);
    mpeg_header h{};
    parse_header(f.data(), h);
    // Cut inside the TOC: the frame is still recognised, the fields past the cut are absent.
    const auto info = parse_info_frame(f.data(), 4 + 32 + 8 + 4 + 4 + 50, h);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames.value_or(0), 10u);
    EXPECT_FALSE(info->lame);
}

}  // namespace
