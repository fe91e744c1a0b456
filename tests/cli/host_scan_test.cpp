#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "cli/host_test_util.h"
#include "host_decode.h"
#include "host_gapless.h"
#include "host_scan.h"
#include "api/decoder.h"
#include "stream/decode_loop.h"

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

// A complete frame that follows the previous one is kept whatever comes after it;
// a frame after foreign bytes needs confirmation, which the end of the audio gives
// when at most 3 bytes, or only zeros, follow it.
TEST(HostScan, TrailingBytesAfterTheLastFrame) {
    bytes bad_ape = ape(40, false);
    bad_ape[bad_ape.size() - 32 + 12] = 0xFF;  // a size larger than the data before it
    bad_ape[bad_ape.size() - 32 + 15] = 0x7F;
    bytes bad_lyrics = {'L', 'Y', 'R', 'I', 'C', 'S', 'B', 'E', 'G', 'I', 'N', 'x', 'y'};
    append(bad_lyrics, bytes{'9', '9', '9', '9', '9', '9', 'L', 'Y', 'R', 'I', 'C', 'S', '2', '0', '0'});
    struct row {
        const char* what;
        int frames_before;  // frames of the stream
        bytes before;       // foreign bytes before them
        bytes after;        // what follows the last frame
        size_t found;
    };
    const row rows[] = {
        {"4 zero bytes", 308, {}, bytes(4, 0), 308},
        {"1 junk byte", 5, {}, bytes(1, 0x55), 5},
        {"3 junk bytes", 5, {}, bytes(3, 0x55), 5},
        {"100 junk bytes", 5, {}, bytes(100, 0x55), 5},
        {"APE footer with a rejected size", 5, {}, bad_ape, 5},
        {"Lyrics3 footer with a rejected size", 5, {}, bad_lyrics, 5},
        {"a cut header", 5, {}, bytes{0xFF, 0xFB, 0x90, 0x64, 0x11}, 5},
        {"one frame, 1 byte", 1, {}, bytes(1, 0x55), 1},
        {"one frame, 2 bytes", 1, {}, bytes(2, 0x55), 1},
        {"one frame, 3 bytes", 1, {}, bytes(3, 0x55), 1},
        {"one frame, zero padding", 1, {}, bytes(4000, 0), 1},
        {"after junk, 3 bytes", 1, bytes(50, 0x55), bytes(3, 0x55), 1},
        {"after junk, zero padding", 2, bytes(50, 0x55), bytes(9, 0), 2},
        // Nothing confirms a lone frame between foreign bytes.
        {"after junk, junk", 1, bytes(50, 0x55), bytes(10, 0x55), 0},
    };
    for (const row& r : rows) {
        bytes data = r.before;
        append(data, frames(stereo44, r.frames_before));
        append(data, r.after);
        const stream_scan s = scan(data);
        EXPECT_EQ(s.frames.size(), r.found) << r.what;
        EXPECT_EQ(s.truncated_bytes, r.what == std::string("a cut header") ? 5u : 0u) << r.what;
    }
}

// Zero padding after a LAME file changes neither the frame count nor the
// gapless trim that depends on it.
TEST(HostScan, PaddingKeepsTheGaplessEnd) {
    const bytes file = read_bytes(data_path("gapless_44k_stereo.mp3"));
    ASSERT_FALSE(file.empty());
    bytes padded = file;
    append(padded, bytes(4, 0));
    const stream_scan a = scan(file);
    const stream_scan b = scan(padded);
    EXPECT_EQ(a.frames.size(), b.frames.size());
    const decode_plan pa = plan_decode(a, decode_options{});
    const decode_plan pb = plan_decode(b, decode_options{});
    ASSERT_TRUE(pa.trim.length);
    ASSERT_TRUE(pb.trim.length);
    EXPECT_EQ(pa.samples, pb.samples);
}

// An ID3v2 size that runs past the end is a damaged tag: the audio behind its
// header is still found, at the start and between frames.
TEST(HostScan, DamagedId3v2DoesNotSwallowTheAudio) {
    bytes tag = id3v2(20);
    tag[6] = 0x7F;  // a size of about 256 MB
    bytes data = tag;
    append(data, frames(stereo44, 4));
    stream_scan s = scan(data);
    EXPECT_EQ(s.frames.size(), 4u);
    ASSERT_FALSE(s.tags.empty());
    EXPECT_EQ(s.tags[0].size, 10u);

    data = frames(stereo44, 3);
    append(data, tag);
    append(data, frames(stereo44, 3));
    s = scan(data);
    EXPECT_EQ(s.frames.size(), 6u);
}

// Free format: frames as long as the distance between the first two headers,
// padded ones a slot longer, the measured bit rate; a header with no next one
// within the bound is foreign.
TEST(HostScan, FreeFormatFramesAreMeasured) {
    bytes data;
    for (int i = 0; i < 4; ++i) {
        bytes f(i == 2 ? 501 : 500, 0x22);
        f[0] = 0xFF, f[1] = 0xFB, f[2] = i == 2 ? 0x02 : 0x00, f[3] = 0x64;
        append(data, f);
    }
    const stream_scan s = scan(data);
    ASSERT_EQ(s.frames.size(), 4u);
    EXPECT_EQ(s.frames[2].header.frame_length, 501);
    EXPECT_EQ(s.frames[3].offset, 1501u);
    EXPECT_EQ(s.frames[0].header.bitrate, 500 * 44100 / 144000);
    EXPECT_EQ(s.foreign_bytes, 0u);

    bytes lone(3000, 0x22);
    lone[0] = 0xFF, lone[1] = 0xFB, lone[2] = 0x00, lone[3] = 0x64;
    const stream_scan l = scan(lone);
    EXPECT_TRUE(l.frames.empty());
    EXPECT_EQ(l.free_format_headers, 1u);
}

// The scanner splits free-format streams where the decoder does: a header-like
// word closer than the layer's smallest frame (here inside the side information
// of a Layer III stereo frame) is not taken for the next frame.
TEST(HostScan, FreeFormatFramesAsTheDecoderSeesThem) {
    struct stream_case {
        uint32_t word;
        int length;
        int false_header_at;  // 0: none
    };
    const stream_case cases[] = {
        {0xFFFB0044, 400, 20},  // Layer III stereo: smallest frame 36 bytes
        {0xFFFB00C4, 300, 15},  // Layer III mono: 21
        {0xFFFF0800, 160, 12},  // Layer I 32 kHz stereo: 20 bytes, 4-byte slots
        {0xFFFD0400, 500, 0},   // Layer II 48 kHz
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.word);
        bytes data;
        for (int i = 0; i < 4; ++i) {
            bytes f(static_cast<size_t>(c.length), 0x11);
            for (int b = 0; b < 4; ++b) f[static_cast<size_t>(b)] = uint8_t(c.word >> (24 - 8 * b));
            if (c.false_header_at) {
                for (int b = 0; b < 4; ++b) f[static_cast<size_t>(c.false_header_at + b)] = f[static_cast<size_t>(b)];
            }
            append(data, f);
        }
        const stream_scan s = scan(data);
        ASSERT_EQ(s.frames.size(), 4u);
        // The decode loop's own framing, through a stand-in frame decoder.
        static std::vector<int32_t> lengths;
        lengths.clear();
        zeb::layer_decoder_table t{};
        for (int l = 1; l <= 3; ++l) {
            t.entry[l] = [](mp3_decoder* dec, uint8_t*, int32_t* count) {
                lengths.push_back(dec->header.frame_length);
                *count += 1;
                return 0;
            };
        }
        mp3_decoder* d = mp3_create(0);
        bytes in = data;
        in.insert(in.end(), 8, 0);
        std::vector<uint8_t> out(1 << 16);
        mp3_buffers io{in.data(), static_cast<int32_t>(in.size()), 0, out.data(), static_cast<int32_t>(out.size()), 0};
        zeb::decode_loop(d, &io, t);
        mp3_destroy(d);
        EXPECT_EQ(lengths, std::vector<int32_t>(4, c.length));
        for (size_t i = 0; i < s.frames.size(); ++i) {
            EXPECT_EQ(s.frames[i].offset, i * static_cast<size_t>(c.length));
            EXPECT_EQ(s.frames[i].header.frame_length, c.length);
        }
    }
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
