// SPDX-License-Identifier: MIT
// What the reader reports and where the timeline starts and ends: gapless
// lengths, tags and their byte ranges, streams of one frame, truncated streams,
// changes of sampling rate, and the errors of opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "reader_test_util.h"

namespace {

using reader_test::source_kind;

bool identical(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

std::vector<double> read_bytes(const std::vector<uint8_t>& bytes, const mp3_reader_options* o = nullptr) {
    auto r = reader_test::open_as(source_kind::memory, bytes, o);
    EXPECT_NE(r.reader, nullptr) << mp3_reader_error_string(r.error);
    if (r.reader == nullptr) return {};
    std::vector<double> out = reader_test::read_all(r.reader);
    mp3_reader_close(r.reader);
    return out;
}

mp3_reader_info info_of(const std::vector<uint8_t>& bytes, const mp3_reader_options* o = nullptr) {
    mp3_reader_info info = MP3_READER_INFO_INIT;
    auto r = reader_test::open_as(source_kind::memory, bytes, o);
    EXPECT_NE(r.reader, nullptr) << mp3_reader_error_string(r.error);
    if (r.reader != nullptr) mp3_reader_get_info(r.reader, &info);
    mp3_reader_close(r.reader);
    return info;
}

// The test inputs were encoded from signals of known length (samples/README.md).
struct gapless_case {
    const char* file;
    int64_t samples;
    int rate, channels, version;
};
const gapless_case gapless_cases[] = {
    {"tests/cli/data/gapless_44k_stereo.mp3", 30011, 44100, 2, 1},
    {"tests/cli/data/gapless_22k_mono.mp3", 15013, 22050, 1, 2},
    {"tests/cli/data/noreservoir_44k_mono.mp3", 12000, 44100, 1, 1},
    {"tests/cli/data/mpeg25_8k_mono.mp3", 8000, 8000, 1, 25},
    {"tests/cli/data/mpeg25_11k_stereo.mp3", 11025, 11025, 2, 25},
};

// Gapless by default: exactly the encoder's input, reported exactly before
// reading, and the same samples as the full timeline from delay + 529 on.
TEST(ReaderInfo, GaplessLengthsEqualTheEncodersInput) {
    for (const gapless_case& c : gapless_cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = reader_test::project_file(c.file);
        for (int scan : {0, 1}) {
            mp3_reader_options o = MP3_READER_OPTIONS_INIT;
            o.scan = scan;
            const mp3_reader_info info = info_of(bytes, &o);
            EXPECT_EQ(info.sample_rate, c.rate);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(info.version, c.version);
            EXPECT_EQ(info.layer, 3);
            EXPECT_EQ(info.gapless, 1);
            EXPECT_EQ(info.total_samples, c.samples);
            EXPECT_EQ(info.total_exact, 1);
            EXPECT_EQ(info.encoder_delay, 576);
            EXPECT_GT(info.encoder_padding, 0);
            EXPECT_GT(info.audio_offset, 0);  // after the information frame
            EXPECT_NE(info.info_frame, 0);
            // Every frame but the information frame, counted or taken from it.
            mp3_reader_options all = o;
            all.keep_all = 1;
            EXPECT_EQ(info.frames * (c.version == 1 ? 1152 : 576), info_of(bytes, &all).total_samples);
        }
        const std::vector<double> gapless = read_bytes(bytes);
        ASSERT_EQ(int64_t(gapless.size()), c.samples * c.channels);
        mp3_reader_options all = MP3_READER_OPTIONS_INIT;
        all.keep_all = 1;
        const mp3_reader_info full_info = info_of(bytes, &all);
        const std::vector<double> full = read_bytes(bytes, &all);
        EXPECT_EQ(int64_t(full.size()), full_info.total_samples * c.channels);
        const size_t skip = size_t(576 + 529) * size_t(c.channels);
        ASSERT_GE(full.size(), skip + gapless.size());
        EXPECT_EQ(std::memcmp(full.data() + skip, gapless.data(), gapless.size() * 8), 0);
    }
}

std::vector<uint8_t> id3v2(size_t body) {
    std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, 0};
    for (int i = 3; i >= 0; --i) t.push_back(uint8_t((body >> (7 * i)) & 0x7F));
    t.resize(10 + body, 0);
    return t;
}

std::vector<uint8_t> ape_footer_tag(size_t items) {
    std::vector<uint8_t> t(items, 'x');
    const uint8_t footer[32] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
    const size_t at = t.size();
    t.insert(t.end(), footer, footer + 32);
    const uint32_t size = uint32_t(items + 32);
    for (int i = 0; i < 4; ++i) t[at + 12 + size_t(i)] = uint8_t(size >> (8 * i));
    return t;
}

// Tags never reach the audio and are reported with their byte ranges: ID3v2
// at the start and between frames, Lyrics3, APE and ID3v1 at the end.
TEST(ReaderInfo, TagRanges) {
    const std::vector<uint8_t> audio = reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3");
    const std::vector<double> expected = read_bytes(audio);
    // Frame boundaries: the tenth frame after the information frame.
    size_t cut = 0;
    {
        auto r = reader_test::open_as(source_kind::memory, audio);
        std::vector<double> buf(2304);
        mp3_reader_frame f = MP3_READER_FRAME_INIT;
        for (int i = 0; i < 10; ++i) mp3_reader_read_frame(r.reader, buf.data(), MP3_READER_F64, &f);
        cut = size_t(f.offset);
        mp3_reader_close(r.reader);
    }
    const std::vector<uint8_t> lead = id3v2(300), mid = id3v2(40), ape = ape_footer_tag(50);
    std::vector<uint8_t> v1(128, ' ');
    std::memcpy(v1.data(), "TAG", 3);
    const std::string lyrics = "LYRICSBEGINLYR00005hello000024LYRICS200";
    // Tags at both ends: the information frame still describes the stream.
    std::vector<uint8_t> file = lead;
    file.insert(file.end(), audio.begin(), audio.end());
    file.insert(file.end(), lyrics.begin(), lyrics.end());
    file.insert(file.end(), ape.begin(), ape.end());
    file.insert(file.end(), v1.begin(), v1.end());
    // A tag between frames too: its bytes make the information frame's byte
    // count disagree, so the exact length takes a scan.
    std::vector<uint8_t> with_mid = lead;
    with_mid.insert(with_mid.end(), audio.begin(), audio.begin() + std::ptrdiff_t(cut));
    with_mid.insert(with_mid.end(), mid.begin(), mid.end());
    with_mid.insert(with_mid.end(), audio.begin() + std::ptrdiff_t(cut), audio.end());
    with_mid.insert(with_mid.end(), ape.begin(), ape.end());
    with_mid.insert(with_mid.end(), v1.begin(), v1.end());
    struct want {
        int kind;
        int64_t offset, size;
    };
    const int64_t ape_at = int64_t(lead.size() + audio.size());
    const std::vector<want> ends = {{MP3_READER_TAG_ID3V2, 0, 310},
                                    {MP3_READER_TAG_LYRICS3, ape_at, 39},
                                    {MP3_READER_TAG_APE, ape_at + 39, 82},
                                    {MP3_READER_TAG_ID3V1, ape_at + 121, 128}};
    const std::vector<want> mids = {{MP3_READER_TAG_ID3V2, 0, 310},
                                    {MP3_READER_TAG_ID3V2, int64_t(lead.size() + cut), 50},
                                    {MP3_READER_TAG_APE, ape_at + 50, 82},
                                    {MP3_READER_TAG_ID3V1, ape_at + 132, 128}};

    auto check = [&](source_kind k, const std::vector<uint8_t>& bytes, int scan, const std::vector<want>& w) {
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.scan = scan;
        auto r = reader_test::open_as(k, bytes, &o);
        ASSERT_NE(r.reader, nullptr);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(r.reader, &info);
        EXPECT_EQ(info.total_exact, 1);
        EXPECT_EQ(info.total_samples, 30011);
        EXPECT_TRUE(identical(reader_test::read_all(r.reader), expected));
        mp3_reader_get_info(r.reader, &info);
        ASSERT_EQ(info.tag_count, int(w.size()));
        for (size_t i = 0; i < w.size(); ++i) {
            mp3_reader_tag t = MP3_READER_TAG_INIT;
            ASSERT_EQ(mp3_reader_get_tag(r.reader, int(i), &t), 0);
            EXPECT_EQ(t.kind, w[i].kind) << i;
            EXPECT_EQ(t.offset, w[i].offset) << i;
            EXPECT_EQ(t.size, w[i].size) << i;
        }
        mp3_reader_tag t = MP3_READER_TAG_INIT;
        EXPECT_EQ(mp3_reader_get_tag(r.reader, int(w.size()), &t), MP3_READER_ERR_ARGUMENT);
        mp3_reader_close(r.reader);
    };
    for (source_kind k : {source_kind::memory, source_kind::file, source_kind::callbacks}) {
        check(k, file, 0, ends);
        check(k, with_mid, 1, mids);
    }

    // An ID3v2 size that runs past the end: a damaged tag; the audio after its
    // header is found all the same.
    std::vector<uint8_t> damaged = id3v2(0);
    damaged[6] = 0x7F;
    damaged.insert(damaged.end(), audio.begin(), audio.end());
    auto r = reader_test::open_as(source_kind::memory, damaged);
    ASSERT_NE(r.reader, nullptr);
    EXPECT_TRUE(identical(reader_test::read_all(r.reader), expected));
    mp3_reader_tag t = MP3_READER_TAG_INIT;
    ASSERT_EQ(mp3_reader_get_tag(r.reader, 0, &t), 0);
    EXPECT_EQ(t.offset, 0);
    EXPECT_EQ(t.size, int64_t(damaged.size()));
    mp3_reader_close(r.reader);
}

// The first audio frame of a stream: its bytes, and where it starts.
std::vector<uint8_t> first_audio_frame(const std::vector<uint8_t>& stream) {
    auto r = reader_test::open_as(source_kind::memory, stream);
    std::vector<double> buf(2304);
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    (void)o;
    EXPECT_GT(mp3_reader_read_frame(r.reader, buf.data(), MP3_READER_F64, &f), 0);
    mp3_reader_close(r.reader);
    return {stream.begin() + f.offset, stream.begin() + f.offset + f.frame_bytes};
}

// A stream of one frame decodes (the end-of-stream margin confirms it), also
// with a few bytes or zero padding after it.
TEST(ReaderInfo, OneFrameStreams) {
    for (const char* file : {"tests/cli/data/tone_48k.mp2", "tests/cli/data/noreservoir_44k_mono.mp3"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> stream = reader_test::project_file(file);
        const std::vector<uint8_t> frame = first_audio_frame(stream);
        ASSERT_GT(frame.size(), 100u);
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.keep_all = 1;
        const std::vector<double> full = read_bytes(stream, &o);
        for (size_t extra : {0, 1, 3, 100}) {
            std::vector<uint8_t> one = frame;
            one.resize(frame.size() + extra, 0);
            const std::vector<double> got = read_bytes(one, &o);
            ASSERT_EQ(got.size(), size_t(1152) * (file[15] == 't' ? 2 : 1)) << extra;
            // A first frame decodes alike whatever follows it (no reservoir in use).
            EXPECT_EQ(std::memcmp(got.data(), full.data(), got.size() * 8), 0) << extra;
        }
    }
}

// A stream cut inside a frame: the frames before are intact, the cut one is
// silence of its length, counted, with its offset.
TEST(ReaderInfo, TruncatedStream) {
    const std::vector<uint8_t> stream = reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3");
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = 1;
    const std::vector<double> full = read_bytes(stream, &o);
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 2));
    auto r = reader_test::open_as(source_kind::memory, cut, &o);
    ASSERT_NE(r.reader, nullptr);
    const std::vector<double> got = reader_test::read_all(r.reader);
    mp3_reader_stats st = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r.reader, &st);
    EXPECT_EQ(st.frames_damaged, 1);
    EXPECT_EQ(st.last_damage_reason, MP3_READER_FRAME_TRUNCATED);
    EXPECT_GT(st.last_damage_offset, int64_t(cut.size()) - 420);
    ASSERT_EQ(got.size() % (1152 * 2), 0u);
    const size_t intact = got.size() - 1152 * 2;
    EXPECT_EQ(std::memcmp(got.data(), full.data(), intact * 8), 0);
    EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(intact), got.end(), [](double v) { return v == 0.0; }));
    mp3_reader_close(r.reader);
    // The gapless timeline of the cut stream keeps its end (the tag's count no
    // longer fits); the stream is short enough for the reader to walk to its
    // end at open, so the length it states is what reading yields.
    const mp3_reader_info info = info_of(cut);
    const std::vector<double> gapless = read_bytes(cut);
    EXPECT_EQ(info.total_exact, 1);
    EXPECT_EQ(info.total_samples * 2, int64_t(gapless.size()));
}

// An information frame whose frame count the audio cannot hold (its byte count
// still fitting) gives an estimate, never a huge length claimed exact.
TEST(ReaderInfo, ImpossibleFrameCountIsNotExact) {
    std::vector<uint8_t> bytes = reader_test::project_file("tests/cli/data/mpeg25_11k_stereo.mp3");
    const std::string_view xing = "Xing", info = "Info";
    const auto tag = std::search(bytes.begin(), bytes.end(), xing.begin(), xing.end());
    const auto info_tag = std::search(bytes.begin(), bytes.end(), info.begin(), info.end());
    const auto at = tag != bytes.end() ? tag : info_tag;
    ASSERT_NE(at, bytes.end());
    const size_t count = size_t(at - bytes.begin()) + 8;
    const uint32_t claimed = 12124182;
    for (int i = 0; i < 4; ++i) bytes[count + size_t(i)] = uint8_t(claimed >> (24 - 8 * i));
    for (int scan : {0, 1}) {
        SCOPED_TRACE(scan);
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.scan = scan;
        const mp3_reader_info info = info_of(bytes, &o);
        const std::vector<double> got = read_bytes(bytes, &o);
        // Exact only as counted (the stream is short enough to be walked to
        // its end at open), never the information frame's figure.
        EXPECT_LT(info.total_samples, int64_t(bytes.size()) * 32);
        EXPECT_EQ(info.total_exact, 1);
        EXPECT_EQ(info.total_samples * 2, int64_t(got.size()));
    }
}

// A change of sampling rate ends the timeline, with its own code, or the
// frames at the other rate are left out.
TEST(ReaderInfo, RateChange) {
    const std::vector<uint8_t> a = reader_test::project_file("tests/cli/data/tone_48k.mp2");
    const std::vector<uint8_t> b = reader_test::project_file("tests/cli/data/noreservoir_44k_mono.mp3");
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    both.insert(both.end(), a.begin(), a.end());
    const std::vector<double> first = read_bytes(a);

    auto r = reader_test::open_as(source_kind::memory, both);
    ASSERT_NE(r.reader, nullptr);
    std::vector<double> out, buf(8000);
    int64_t n = 0;
    while ((n = mp3_reader_read(r.reader, buf.data(), 4000, MP3_READER_F64)) > 0) {
        out.insert(out.end(), buf.begin(), buf.begin() + n * 2);
    }
    EXPECT_EQ(n, MP3_READER_ERR_RATE_CHANGE);
    EXPECT_EQ(mp3_reader_read(r.reader, buf.data(), 4000, MP3_READER_F64), MP3_READER_ERR_RATE_CHANGE);
    EXPECT_TRUE(identical(out, first));
    mp3_reader_stats st = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r.reader, &st);
    EXPECT_EQ(st.rate_change_offset, int64_t(a.size()) + info_of(b).audio_offset);
    mp3_reader_close(r.reader);

    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.skip_rate_change = 1;
    const std::vector<double> skipped = read_bytes(both, &o);
    EXPECT_EQ(skipped.size(), 2 * first.size());
    auto r2 = reader_test::open_as(source_kind::memory, both, &o);
    reader_test::read_all(r2.reader);
    mp3_reader_get_stats(r2.reader, &st);
    EXPECT_GT(st.frames_skipped, 5);
    mp3_reader_close(r2.reader);
}

// Free format: frame lengths from the headers' distance, the bit rate measured,
// gapless by the LAME tag as for any stream.
TEST(ReaderInfo, FreeFormat) {
    struct ff_case {
        const char* file;
        int layer, gapless, bitrate;
        int64_t samples;  // the encoder's input (gapless), or -1
    };
    for (const ff_case& c : {ff_case{"tests/cli/data/free_44k_stereo.mp3", 3, 1, 100, 20011},
                             ff_case{"tests/cli/data/free_48k_stereo.mp2", 2, 0, 150, -1},
                             ff_case{"tests/cli/data/free_32k_mono.mp2", 2, 0, 72, -1}}) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = reader_test::project_file(c.file);
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.scan = 1;
        const mp3_reader_info info = info_of(bytes, &o);
        EXPECT_EQ(info.free_format, 1);
        EXPECT_EQ(info.layer, c.layer);
        EXPECT_EQ(info.gapless, c.gapless);
        EXPECT_EQ(info.total_exact, 1);
        EXPECT_NEAR(info.bitrate, c.bitrate, 1);
        if (c.samples >= 0) {
            EXPECT_EQ(info.total_samples, c.samples);
        }
        EXPECT_EQ(int64_t(read_bytes(bytes, &o).size()), info.total_samples * info.channels);
    }
}

TEST(ReaderInfo, OpenErrors) {
    int e = 0;
    EXPECT_EQ(mp3_reader_open_file("/nonexistent/zeb.mp3", nullptr, &e), nullptr);
    EXPECT_EQ(e, MP3_READER_ERR_OPEN);
    EXPECT_EQ(mp3_reader_open_file(nullptr, nullptr, &e), nullptr);
    EXPECT_EQ(e, MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_open_memory(nullptr, 10, nullptr, &e), nullptr);
    EXPECT_EQ(e, MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_open_callbacks(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(mp3_reader_open_memory(nullptr, 0, nullptr, &e), nullptr);
    EXPECT_EQ(e, MP3_READER_ERR_NO_AUDIO);
    const std::vector<uint8_t> text(5000, 'a');
    EXPECT_EQ(mp3_reader_open_memory(text.data(), text.size(), nullptr, &e), nullptr);
    EXPECT_EQ(e, MP3_READER_ERR_NO_AUDIO);
    const std::string dir = reader_test::vectors_dir();
    if (!dir.empty()) {
        // A free-format frame alone: nothing gives its length.
        auto free_format = reader_test::read_file(dir + "/l3-he_free.bit");
        ASSERT_TRUE(free_format.has_value());
        free_format->resize(300);
        EXPECT_EQ(mp3_reader_open_memory(free_format->data(), free_format->size(), nullptr, &e), nullptr);
        EXPECT_EQ(e, MP3_READER_ERR_FREE_FORMAT);
    }
    // Every code has its own message.
    for (int c = 0; c >= MP3_READER_ERR_FAILED; --c) {
        EXPECT_STRNE(mp3_reader_error_string(c), "unknown error") << c;
        for (int d = c - 1; d >= MP3_READER_ERR_FAILED; --d) EXPECT_STRNE(mp3_reader_error_string(c), mp3_reader_error_string(d));
    }
    EXPECT_STREQ(mp3_reader_error_string(-999), "unknown error");
    // Calls on NULL.
    mp3_reader_info info = MP3_READER_INFO_INIT;
    EXPECT_EQ(mp3_reader_get_info(nullptr, &info), MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_read(nullptr, nullptr, 0, 0), MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_seek(nullptr, 0), MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_tell(nullptr), -1);
    mp3_reader_close(nullptr);
}

}  // namespace
