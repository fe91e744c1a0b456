// SPDX-License-Identifier: MIT
// Damage that only the reader sees, and what it knows once it has been to the
// end: output beyond 8 x full scale is a damaged frame; a frame whose channel
// count only damage explains does not choose the stream's channels; the length
// and the bit rate settle at the end, and the bit rate does not depend on scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "reader_test_util.h"

namespace {

using bytes = std::vector<uint8_t>;

std::optional<bytes> vector_file(const char* name) {
    const std::string dir = reader_test::vectors_dir();
    if (dir.empty()) return std::nullopt;
    return reader_test::read_file(dir + "/" + name + ".bit");
}

#define NEED_VECTOR(var, name)                                                             \
    const auto var = vector_file(name);                                                    \
    if (!var) {                                                                            \
        if (reader_test::require_data()) FAIL() << name << " missing (ZEB_MP3_REQUIRE_TEST_DATA=1)"; \
        GTEST_SKIP() << "conformance vectors not found (set ZEB_MP3_VECTORS)";             \
    }

mp3_reader* open_bytes(const bytes& b, int scan = 0) {
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.scan = scan;
    o.keep_all = 1;
    return mp3_reader_open_memory(b.data(), b.size(), &o, nullptr);
}

struct frame_seen {
    int64_t offset;
    int status;
};

// Every frame read, with the largest magnitude of the samples.
std::vector<frame_seen> read_frames(mp3_reader* r, double& peak) {
    std::vector<frame_seen> out;
    std::vector<double> pcm(1152 * 2);
    peak = 0;
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    for (int64_t n; (n = mp3_reader_read_frame(r, pcm.data(), MP3_READER_F64, &f)) > 0;) {
        for (int64_t i = 0; i < n * f.channels; ++i) peak = std::max(peak, std::fabs(pcm[size_t(i)]));
        out.push_back({f.offset, f.status});
    }
    return out;
}

// One byte of a frame's global gain: a sample of 2.4e7 x full scale, and the
// frame after it, which overlaps it, far beyond full scale too.
TEST(ReaderDamage, OverloadedFrameIsDamaged) {
    NEED_VECTOR(clean, "l3-compl");
    bytes data = *clean;
    data[8457] ^= 0xEE;
    mp3_reader* r = open_bytes(data);
    ASSERT_NE(r, nullptr);
    double peak = 0;
    const std::vector<frame_seen> frames = read_frames(r, peak);
    mp3_reader_stats st = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r, &st);
    mp3_reader_close(r);
    EXPECT_LE(peak, 8.0);
    const auto overloaded = std::count_if(frames.begin(), frames.end(), [](const frame_seen& f) {
        return f.status == MP3_READER_FRAME_OVERLOAD;
    });
    EXPECT_GE(overloaded, 1);
    EXPECT_LE(overloaded, 2);
    const auto hit = std::find_if(frames.begin(), frames.end(), [](const frame_seen& f) { return f.offset > 8457; });
    ASSERT_NE(hit, frames.begin());
    EXPECT_EQ((hit - 1)->status, MP3_READER_FRAME_OVERLOAD) << "the frame holding byte 8457";
    r = open_bytes(*clean);
    read_frames(r, peak);
    mp3_reader_stats clean_st = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r, &clean_st);
    mp3_reader_close(r);
    // The overloaded frames, and at most one more whose main data it held.
    EXPECT_GE(st.frames_damaged, clean_st.frames_damaged + overloaded);
    EXPECT_LE(st.frames_damaged, clean_st.frames_damaged + overloaded + 1);
}

// One damaged mode field makes one frame of a mono stream stereo: its
// neighbours disagree and it does not decode, so the stream stays mono. A
// stream that truly switches keeps two channels.
TEST(ReaderDamage, ChannelRuleIgnoresAFrameOnlyDamageExplains) {
    NEED_VECTOR(compl_, "l3-compl");
    NEED_VECTOR(mode, "l3-he_mode");
    std::vector<int64_t> offsets;
    {
        mp3_reader* r = open_bytes(*compl_);
        ASSERT_NE(r, nullptr);
        double peak;
        for (const frame_seen& f : read_frames(r, peak)) offsets.push_back(f.offset);
        mp3_reader_close(r);
    }
    for (size_t k : {size_t(0), size_t(5), size_t(45), offsets.size() - 1}) {
        for (int scan : {0, 1}) {
            bytes data = *compl_;
            uint8_t& b = data[size_t(offsets[k]) + 3];
            b = uint8_t((b & 0x3F) | 0x40);  // joint stereo
            mp3_reader* r = open_bytes(data, scan);
            ASSERT_NE(r, nullptr);
            mp3_reader_info info = MP3_READER_INFO_INIT;
            mp3_reader_get_info(r, &info);
            EXPECT_EQ(info.channels, 1) << "frame " << k << ", scan " << scan;
            mp3_reader_close(r);
        }
    }
    for (int scan : {0, 1}) {
        mp3_reader* r = open_bytes(*mode, scan);
        ASSERT_NE(r, nullptr);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(r, &info);
        EXPECT_EQ(info.channels, 2) << "scan " << scan;
        mp3_reader_close(r);
    }
}

// A damaged header that reads as another sampling rate (or version, or layer)
// is one damaged frame, not the end of the timeline at a rate change; two
// streams joined still end at the change.
TEST(ReaderDamage, OneHeaderOfAnotherKindIsNotAChange) {
    const bytes clean = reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3");
    mp3_reader* r = open_bytes(clean);
    ASSERT_NE(r, nullptr);
    double peak;
    const std::vector<frame_seen> intact = read_frames(r, peak);
    mp3_reader_close(r);
    ASSERT_GT(intact.size(), 10u);
    const size_t at = size_t(intact[intact.size() / 2].offset);
    for (uint8_t flip : {uint8_t(0x04), uint8_t(0x08), uint8_t(0x0C)}) {  // 48 kHz, 32 kHz, code 3 (invalid)
        for (int byte : {1, 2}) {
            bytes data = clean;
            data[at + size_t(byte)] ^= byte == 2 ? flip : uint8_t(flip << 1);  // byte 1: version and layer
            r = open_bytes(data);
            ASSERT_NE(r, nullptr);
            const std::vector<frame_seen> got = read_frames(r, peak);
            mp3_reader_stats st = MP3_READER_STATS_INIT;
            mp3_reader_get_stats(r, &st);
            mp3_reader_close(r);
            EXPECT_EQ(st.rate_change_offset, -1) << "byte " << byte << " ^ " << int(flip);
            EXPECT_GE(got.size() + 1, intact.size()) << "byte " << byte << " ^ " << int(flip);
        }
    }
    const bytes other = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    bytes joined = clean;
    joined.insert(joined.end(), other.begin(), other.end());
    r = open_bytes(joined);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_frames(r, peak).size(), intact.size());
    mp3_reader_stats st = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r, &st);
    EXPECT_EQ(st.rate_change_offset, int64_t(clean.size()));
    mp3_reader_close(r);
}

// Without an information frame the length is an estimate at open; reading to
// the end, or seeking there, makes it exact.
TEST(ReaderDamage, StreamInformationSettlesAtTheEnd) {
    NEED_VECTOR(he, "l3-he_44khz");
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "read" : "seek");
        mp3_reader* r = open_bytes(*he);
        ASSERT_NE(r, nullptr);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(r, &info);
        EXPECT_EQ(info.total_exact, 0);
        EXPECT_EQ(info.frames, -1);
        int64_t samples = 0;
        if (how == 0) {
            double peak;
            samples = int64_t(read_frames(r, peak).size()) * 1152;
        } else {
            ASSERT_EQ(mp3_reader_seek(r, int64_t(1) << 40), 0);
            samples = mp3_reader_tell(r);
        }
        mp3_reader_get_info(r, &info);
        EXPECT_EQ(info.total_exact, 1);
        EXPECT_EQ(info.total_samples, samples);
        EXPECT_EQ(info.frames, 410);
        EXPECT_EQ(info.total_samples, 410 * 1152);
        EXPECT_EQ(info.bitrate_exact, 1);
        mp3_reader_close(r);
    }
}

// The bit rate is one figure with and without scan: the average of a VBR
// stream with an information frame, the measured rate of a free-format stream,
// the rate of a constant-rate stream.
TEST(ReaderDamage, BitRateDoesNotDependOnScan) {
    const struct {
        const char* file;
        int bitrate;
    } cases[] = {
        {"samples/demo.mp3", 69},
        {"tests/cli/data/free_44k_stereo.mp3", 100},
        {"tests/cli/data/tone_48k.mp2", 192},
        {"tests/cli/data/gapless_44k_stereo.mp3", 0},
    };
    for (const auto& c : cases) {
        const bytes b = reader_test::project_file(c.file);
        int rates[2] = {0, 0}, exact[2] = {0, 0};
        for (int scan : {0, 1}) {
            mp3_reader* r = open_bytes(b, scan);
            ASSERT_NE(r, nullptr) << c.file;
            mp3_reader_info info = MP3_READER_INFO_INIT;
            mp3_reader_get_info(r, &info);
            rates[scan] = info.bitrate;
            exact[scan] = info.bitrate_exact;
            mp3_reader_close(r);
        }
        EXPECT_EQ(rates[0], rates[1]) << c.file;
        EXPECT_EQ(exact[1], 1) << c.file;
        if (c.bitrate != 0) {
            EXPECT_EQ(rates[1], c.bitrate) << c.file;
        }
    }
}

}  // namespace
