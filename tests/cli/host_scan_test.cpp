#include <gtest/gtest.h>

#include "cli/host_test_util.h"
#include "host_gapless.h"
#include "host_scan.h"

namespace {

using namespace zeb::host;
using namespace zeb_cli_test;

constexpr uint32_t stereo44 = 0xFFFB9064;  // MPEG-1 Layer III 128 kbit/s 44.1 kHz stereo, 417 bytes
constexpr uint32_t mono44 = 0xFFFB90C4;    // the same, mono
constexpr uint32_t stereo48 = 0xFFFB9464;  // 48 kHz, 384 bytes

stream_scan scan(const bytes& b) { return scan_stream(b.data(), b.size()); }

TEST(HostScan, TagsAroundAudioNeverYieldFrames) {
    // The ID3v2 body is all sync-like bytes; APE and ID3v1 follow the audio.
    bytes data = id3v2(2000);
    const size_t audio_at = data.size();
    append(data, frames(stereo44, 5));
    const size_t audio_end = data.size();
    append(data, ape(500, true));
    append(data, id3v1());
    const stream_scan s = scan(data);
    ASSERT_EQ(s.frames.size(), 5u);
    EXPECT_EQ(s.frames[0].offset, audio_at);
    EXPECT_EQ(s.audio_begin, audio_at);
    EXPECT_EQ(s.audio_end, audio_end);
    EXPECT_EQ(s.foreign_bytes, 0u);
    EXPECT_EQ(s.truncated_bytes, 0u);
    ASSERT_EQ(s.tags.size(), 3u);
    EXPECT_EQ(s.tags[0].kind, tag_kind::id3v2);
    EXPECT_EQ(s.tags[1].kind, tag_kind::ape);
    EXPECT_EQ(s.tags[2].kind, tag_kind::id3v1);
}

TEST(HostScan, ForeignBytesAndMidStreamTags) {
    bytes data = {0x00, 0xFF, 0xFB, 0x12};  // junk with a sync-like start
    append(data, frames(stereo44, 2));
    append(data, bytes{0xFF, 0xFB, 0x90});  // a cut header
    append(data, frames(stereo44, 2));
    append(data, id3v2(100));  // a second file's tag
    append(data, frames(stereo44, 2));
    const stream_scan s = scan(data);
    EXPECT_EQ(s.frames.size(), 6u);
    EXPECT_EQ(s.foreign_bytes, 7u);
    EXPECT_EQ(s.tags.size(), 1u);
}

TEST(HostScan, TruncatedLastFrame) {
    bytes data = frames(stereo44, 3);
    data.resize(data.size() - 100);
    append(data, id3v1());
    const stream_scan s = scan(data);
    EXPECT_EQ(s.frames.size(), 2u);
    EXPECT_EQ(s.truncated_bytes, 417u - 100u);
    EXPECT_EQ(s.tags.size(), 1u);
}

TEST(HostScan, FreeFormatIsRecognised) {
    bytes data;
    for (int i = 0; i < 4; ++i) {
        bytes f(500, 0x22);
        f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x00, f[3] = 0x64;
        append(data, f);
    }
    const stream_scan s = scan(data);
    EXPECT_TRUE(s.frames.empty());
    EXPECT_TRUE(is_free_format(s));
    EXPECT_FALSE(is_free_format(scan(bytes(1000, 0))));
}

TEST(HostScan, ChannelAndRateChanges) {
    bytes data = frames(mono44, 2);
    append(data, frames(stereo44, 2));
    append(data, frames(mono44, 1));
    const size_t change_at = data.size();
    append(data, frames(stereo48, 3));
    const stream_scan s = scan(data);
    ASSERT_EQ(s.frames.size(), 8u);
    ASSERT_TRUE(s.rate_change);
    EXPECT_EQ(*s.rate_change, 5u);
    EXPECT_EQ(s.frames[5].offset, change_at);
    EXPECT_EQ(s.max_channels, 2);
    EXPECT_TRUE(s.channels_vary);
}

TEST(HostScan, InformationFrameIsNotAudio) {
    bytes data = id3v2(50);
    append(data, lame_info_frame(stereo44, 4, 576, 1000));
    append(data, frames(stereo44, 4));
    append(data, lame_info_frame(stereo44, 2, 576, 1000));  // from a joined file
    append(data, frames(stereo44, 2));
    const stream_scan s = scan(data);
    ASSERT_TRUE(s.info);
    EXPECT_EQ(s.frames.size(), 6u);
    EXPECT_EQ(s.extra_info_frames, 1u);
    EXPECT_EQ(s.info_ref->offset, 60u);
}

TEST(HostGapless, TrimFromLameTag) {
    bytes data = lame_info_frame(stereo44, 10, 576, 1000);
    append(data, frames(stereo44, 10));
    stream_scan s = scan(data);
    trim_window w = gapless_trim(s);
    EXPECT_EQ(w.skip, 576 + layer3_decoder_delay);
    ASSERT_TRUE(w.length);
    EXPECT_EQ(*w.length, 10 * 1152 - 576 - 1000);

    // A cut file: the frame count no longer matches, so only the start is trimmed.
    data.resize(data.size() - 417 * 3);
    s = scan(data);
    w = gapless_trim(s);
    EXPECT_EQ(w.skip, 576 + layer3_decoder_delay);
    EXPECT_FALSE(w.length);

    // No tag: nothing is trimmed.
    s = scan(frames(stereo44, 4));
    w = gapless_trim(s);
    EXPECT_EQ(w.skip, 0);
    EXPECT_FALSE(w.length);
}

TEST(HostGapless, TrimmerAcrossBlocks) {
    trimmer t(trim_window{1000, 1500});
    size_t first = 0;
    EXPECT_EQ(t.keep(576, first), 0u);      // 0..575: all skipped
    EXPECT_EQ(t.keep(576, first), 152u);    // 576..1151: keep from 1000
    EXPECT_EQ(first, 424u);
    EXPECT_EQ(t.keep(1152, first), 1152u);  // 1152..2303
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(t.keep(1152, first), 196u);   // up to 2500
    EXPECT_EQ(t.keep(1152, first), 0u);
    trimmer all(trim_window{});
    EXPECT_EQ(all.keep(384, first), 384u);
}

}  // namespace
