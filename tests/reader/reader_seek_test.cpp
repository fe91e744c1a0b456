// SPDX-License-Identifier: MIT
// Sample-exact seeking: after seek(n) the samples read are bit-identical to
// samples n, n+1, ... of a read from the start, at frame edges, the first and
// last samples, past the end and at random places, in the gapless timeline and
// in the full one, with the index built as the reader goes or by a scan at open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>

#include "reader_test_util.h"

namespace {

using reader_test::source_kind;

struct input {
    std::string label;
    std::vector<uint8_t> bytes;
};

std::vector<input> all_inputs() {
    std::vector<input> in;
    const std::string dir = reader_test::vectors_dir();
    if (!dir.empty()) {
        for (const char* v : {"l1-fl1", "l1-fl2", "l1-fl4", "l1-fl6", "l2-fl10", "l2-fl11", "l2-fl13", "l2-fl14",
                              "l2-test32", "l3-compl", "l3-he_44khz", "l3-he_mode", "l3-si", "l3-si_block",
                              "l3-si_huff", "M2L3_compl24", "l3-he_free"}) {
            if (auto b = reader_test::read_file(dir + "/" + v + ".bit")) in.push_back({v, *b});
        }
    }
    for (const char* f : {"samples/demo.mp3", "tests/cli/data/gapless_44k_stereo.mp3",
                          "tests/cli/data/gapless_22k_mono.mp3", "tests/cli/data/noreservoir_44k_mono.mp3",
                          "tests/cli/data/mpeg25_8k_mono.mp3", "tests/cli/data/mpeg25_11k_stereo.mp3",
                          "tests/cli/data/tone_48k.mp2", "tests/cli/data/free_44k_stereo.mp3",
                          "tests/cli/data/free_48k_stereo.mp2", "tests/cli/data/free_32k_mono.mp2"}) {
        in.push_back({std::string(f).substr(std::string(f).rfind('/') + 1), reader_test::project_file(f)});
    }
    return in;
}

// Seeks to each position in turn (in the order given) and compares what
// follows with the whole read. Returns the number of positions that matched.
int check_positions(mp3_reader* r, const std::vector<double>& whole, int channels,
                    const std::vector<int64_t>& positions, const std::string& what) {
    const int64_t total = int64_t(whole.size()) / channels;
    int matched = 0;
    std::vector<double> buf(size_t(3000 * channels));
    for (int64_t pos : positions) {
        EXPECT_EQ(mp3_reader_seek(r, pos), 0) << what << " at " << pos;
        EXPECT_EQ(mp3_reader_tell(r), std::min(pos, total)) << what << " at " << pos;
        const int64_t got = mp3_reader_read(r, buf.data(), 3000, MP3_READER_F64);
        const int64_t expect = std::max<int64_t>(0, std::min<int64_t>(3000, total - pos));
        EXPECT_EQ(got, expect) << what << " at " << pos;
        if (got == expect &&
            (got == 0 || std::memcmp(buf.data(), whole.data() + pos * channels, size_t(got * channels) * 8) == 0)) {
            ++matched;
        } else {
            ADD_FAILURE() << what << ": samples after a seek to " << pos << " differ";
        }
    }
    return matched;
}

TEST(ReaderSeek, BitIdenticalEverywhere) {
    if (reader_test::vectors_dir().empty() && reader_test::require_data()) FAIL() << "conformance vectors not found";
    std::mt19937 rng(11);
    std::cout << "file                     timeline  index   positions  identical\n";
    for (const input& in : all_inputs()) {
        for (int keep_all : {0, 1}) {
            for (int scan : {0, 1}) {
                mp3_reader_options o = MP3_READER_OPTIONS_INIT;
                o.keep_all = keep_all;
                o.scan = scan;
                auto ref = reader_test::open_as(source_kind::memory, in.bytes, &o);
                ASSERT_NE(ref.reader, nullptr) << in.label;
                mp3_reader_info info = MP3_READER_INFO_INIT;
                mp3_reader_get_info(ref.reader, &info);
                if (keep_all == 0 && !info.gapless) {  // the same timeline as keep_all
                    mp3_reader_close(ref.reader);
                    continue;
                }
                const std::vector<double> whole = reader_test::read_all(ref.reader);
                mp3_reader_close(ref.reader);
                const int64_t total = int64_t(whole.size()) / info.channels;
                ASSERT_GT(total, 0);
                // Frame edges in the decoded timeline, shifted by the gapless skip.
                const int64_t spf = info.layer == 1 ? 384 : (info.layer == 3 && info.version != 1) ? 576 : 1152;
                const int64_t skip = info.gapless ? info.encoder_delay + 529 : 0;
                std::vector<int64_t> pos = {0, 1, total - 1, total, total + 5000, total / 2};
                for (int64_t k : {1, 2, 3, 5, 8, 13}) {
                    for (int64_t e : {k * spf - skip - 1, k * spf - skip, k * spf - skip + 1}) {
                        if (e >= 0) pos.push_back(e);
                    }
                }
                for (int i = 0; i < 24; ++i) pos.push_back(std::uniform_int_distribution<int64_t>(0, total - 1)(rng));
                std::shuffle(pos.begin() + 1, pos.end(), rng);

                auto r = reader_test::open_as(source_kind::memory, in.bytes, &o);
                const std::string what = in.label + (keep_all ? " full" : " gapless") + (scan ? " scanned" : "");
                const int ok = check_positions(r.reader, whole, info.channels, pos, what);
                mp3_reader_close(r.reader);
                std::printf("%-24s %-9s %-7s %9zu  %9d\n", in.label.c_str(), keep_all ? "full" : "gapless",
                            scan ? "scan" : "as read", pos.size(), ok);
            }
        }
    }
}

// A seek on a file and on a seekable callback source works as on memory; a
// source that cannot seek says so and keeps reading.
TEST(ReaderSeek, SourcesAndForwardOnly) {
    const std::vector<uint8_t> bytes = reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3");
    auto ref = reader_test::open_as(source_kind::memory, bytes);
    const std::vector<double> whole = reader_test::read_all(ref.reader);
    mp3_reader_close(ref.reader);
    for (source_kind k : {source_kind::file, source_kind::callbacks}) {
        auto r = reader_test::open_as(k, bytes);
        EXPECT_EQ(check_positions(r.reader, whole, 2, {17000, 3, 29000, 1152, 0}, "source"), 5);
        mp3_reader_close(r.reader);
    }
    auto r = reader_test::open_as(source_kind::callbacks_forward, bytes);
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r.reader, &info);
    EXPECT_EQ(info.seekable, 0);
    std::vector<double> buf(2000);
    EXPECT_EQ(mp3_reader_read(r.reader, buf.data(), 1000, MP3_READER_F64), 1000);
    EXPECT_EQ(mp3_reader_seek(r.reader, 10), MP3_READER_ERR_NOT_SEEKABLE);
    EXPECT_EQ(mp3_reader_tell(r.reader), 1000);
    EXPECT_EQ(mp3_reader_read(r.reader, buf.data(), 1000, MP3_READER_F64), 1000);
    EXPECT_EQ(std::memcmp(buf.data(), whole.data() + 2000, 2000 * 8), 0);
    mp3_reader_close(r.reader);
}

// Positions far past the end, up to the largest, move to the end, in both
// timelines and whether the length is known or walked to.
TEST(ReaderSeek, FarPastTheEndIsTheEnd) {
    const std::vector<uint8_t> bytes = reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3");
    for (int keep_all : {0, 1}) {
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.keep_all = keep_all;
        auto r = reader_test::open_as(source_kind::memory, bytes, &o);
        const int64_t total = int64_t(reader_test::read_all(r.reader).size() / 2);
        for (int64_t at : {total, total + 1, int64_t(1) << 40, INT64_MAX - 1, INT64_MAX}) {
            EXPECT_EQ(mp3_reader_seek(r.reader, at), 0) << at;
            EXPECT_EQ(mp3_reader_tell(r.reader), total) << at;
            double buf[2];
            EXPECT_EQ(mp3_reader_read(r.reader, buf, 1, MP3_READER_F64), 0) << at;
        }
        mp3_reader_close(r.reader);
    }
}

}  // namespace

namespace {

// The frames of a stream from its first audio frame on (the information frame left out).
std::vector<std::vector<uint8_t>> audio_frames(const std::vector<uint8_t>& stream) {
    std::vector<std::vector<uint8_t>> frames;
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = 1;
    auto r = reader_test::open_as(source_kind::memory, stream, &o);
    std::vector<double> buf(2304);
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    while (mp3_reader_read_frame(r.reader, buf.data(), MP3_READER_F64, &f) > 0) {
        frames.emplace_back(stream.begin() + f.offset, stream.begin() + f.offset + f.frame_bytes);
    }
    mp3_reader_close(r.reader);
    return frames;
}

// Channel 1's filter histories are left alone by one-channel frames: after a
// long mono stretch, a two-channel frame goes on from the last two-channel
// frames before it. A seek into the second stereo stretch must bring them back.
// Its IMDCT overlap is left alone by frames of other layers too: after a short
// mono run and two-channel Layer II frames, a two-channel Layer III frame goes
// on from the last two-channel Layer III frame, which those Layer II frames
// (the last two-channel frames) do not lead a seek back to.
TEST(ReaderSeek, ChannelOneAfterALongMonoStretch) {
    const auto stereo = audio_frames(reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3"));
    const auto mono = audio_frames(reader_test::project_file("tests/cli/data/noreservoir_44k_mono.mp3"));
    const std::string dir = reader_test::vectors_dir();
    const auto layer2_file = dir.empty() ? std::nullopt : reader_test::read_file(dir + "/l2-fl11.bit");
    if (!layer2_file && reader_test::require_data()) FAIL() << "conformance vectors not found";
    // Layer II, 44.1 kHz, two channels.
    const auto layer2 = layer2_file ? audio_frames(*layer2_file) : std::vector<std::vector<uint8_t>>{};
    ASSERT_GE(stereo.size(), 20u);
    ASSERT_GE(mono.size(), 10u);
    struct fixture {
        const char* label;
        int mono_frames;    // after the first 10 stereo frames
        int layer2_frames;  // after those
        std::vector<int64_t> frames;  // seek targets (frame numbers)
    };
    const fixture cases[] = {
        {"mono stretch", 40, 0, {50, 51, 52, 55, 49, 45, 30}},
        {"layer II after a mono run", 4, 4, {18, 19, 20, 16}},
    };
    for (const fixture& c : cases) {
        if (c.layer2_frames > 0 && layer2.size() < size_t(c.layer2_frames)) {
            std::cout << c.label << ": skipped (conformance vectors not found)\n";
            continue;
        }
        std::vector<uint8_t> bytes;
        auto add = [&](const std::vector<std::vector<uint8_t>>& from, size_t a, size_t b) {
            for (size_t i = a; i < b; ++i) bytes.insert(bytes.end(), from[i].begin(), from[i].end());
        };
        add(stereo, 0, 10);
        for (int k = 0; k < c.mono_frames; ++k) add(mono, size_t(k % 10), size_t(k % 10) + 1);
        add(layer2, 0, size_t(c.layer2_frames));
        add(stereo, 10, stereo.size());
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.keep_all = 1;
        auto ref = reader_test::open_as(source_kind::memory, bytes, &o);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(ref.reader, &info);
        ASSERT_EQ(info.channels, 2) << c.label;
        const std::vector<double> whole = reader_test::read_all(ref.reader);
        mp3_reader_close(ref.reader);
        std::vector<int64_t> pos;
        for (int64_t frame : c.frames) pos.push_back(frame * 1152 + 7);
        auto r = reader_test::open_as(source_kind::memory, bytes, &o);
        EXPECT_EQ(check_positions(r.reader, whole, 2, pos, c.label), int(pos.size()));
        mp3_reader_close(r.reader);
    }
}

// Free-format frames, frames with a bit rate, then free format again: the
// length learnt from the first free-format frames must not carry over to the
// later ones, which a seek into the frames between (a walk and a decoder
// started there) cannot know. The decoder taught the length again there loses
// its reservoir and histories, and a walk that knew it took the cut-off last
// frame, which one started between finds no length for.
TEST(ReaderSeek, FreeFormatAfterFramesWithABitRate) {
    const auto free = audio_frames(reader_test::project_file("tests/cli/data/free_44k_stereo.mp3"));
    const auto rated = audio_frames(reader_test::project_file("tests/cli/data/gapless_44k_stereo.mp3"));
    ASSERT_GE(free.size(), 12u);
    ASSERT_GE(rated.size(), 10u);
    struct fixture {
        const char* label;
        bool cut;  // the stream ends halfway into a free-format frame
    };
    for (const fixture& c : {fixture{"free format again", false}, fixture{"cut-off free-format frame", true}}) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < 6; ++i) bytes.insert(bytes.end(), free[i].begin(), free[i].end());
        for (size_t i = 0; i < 10; ++i) bytes.insert(bytes.end(), rated[i].begin(), rated[i].end());
        if (c.cut) {
            bytes.insert(bytes.end(), free[6].begin(), free[6].begin() + long(free[6].size() / 2));
        } else {
            for (size_t i = 6; i < free.size(); ++i) bytes.insert(bytes.end(), free[i].begin(), free[i].end());
        }
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.keep_all = 1;
        auto ref = reader_test::open_as(source_kind::memory, bytes, &o);
        const std::vector<double> whole = reader_test::read_all(ref.reader);
        mp3_reader_close(ref.reader);
        // Into the frames with a bit rate, reading on into what follows them.
        std::vector<int64_t> pos;
        for (int64_t frame : {13, 14, 15, 11, 8}) pos.push_back(frame * 1152 + 7);
        auto r = reader_test::open_as(source_kind::memory, bytes, &o);
        EXPECT_EQ(check_positions(r.reader, whole, 2, pos, c.label), int(pos.size()));
        mp3_reader_close(r.reader);
    }
}

// A seek into a long one-channel stream goes back in the source only a little
// way before the target: with no two-channel frame, no frame far back holds a
// history the target needs.
TEST(ReaderSeek, MonoSeekStaysNearTheTarget) {
    const auto mono = audio_frames(reader_test::project_file("tests/cli/data/noreservoir_44k_mono.mp3"));
    ASSERT_GE(mono.size(), 10u);
    std::vector<uint8_t> bytes;
    int64_t frames = 0;
    for (; bytes.size() < 400000; frames += int64_t(mono.size())) {
        for (const auto& f : mono) bytes.insert(bytes.end(), f.begin(), f.end());
    }
    struct source {
        const std::vector<uint8_t>* data;
        int64_t pos = 0, lowest = INT64_MAX;  // the lowest offset sought
    } s{&bytes};
    mp3_reader_callbacks cb = MP3_READER_CALLBACKS_INIT;
    cb.read = [](void* u, void* buf, int64_t n) -> int64_t {
        auto* s = static_cast<source*>(u);
        const int64_t take = std::max<int64_t>(0, std::min<int64_t>(n, int64_t(s->data->size()) - s->pos));
        if (take > 0) std::memcpy(buf, s->data->data() + s->pos, size_t(take));
        s->pos += take;
        return take;
    };
    cb.seek = [](void* u, int64_t off) {
        auto* s = static_cast<source*>(u);
        if (off < 0 || off > int64_t(s->data->size())) return -1;
        s->pos = off;
        s->lowest = std::min(s->lowest, off);
        return 0;
    };
    cb.size = [](void* u) { return int64_t(static_cast<source*>(u)->data->size()); };
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = 1;
    mp3_reader* r = mp3_reader_open_callbacks(&cb, &s, &o, nullptr);
    ASSERT_NE(r, nullptr);
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    ASSERT_EQ(info.channels, 1);
    s.lowest = INT64_MAX;
    ASSERT_EQ(mp3_reader_seek(r, (frames - 20) * 1152), 0);
    std::vector<double> buf(1152);
    EXPECT_EQ(mp3_reader_read(r, buf.data(), 1152, MP3_READER_F64), 1152);
    EXPECT_GT(s.lowest, int64_t(bytes.size() / 2));
    mp3_reader_close(r);
}

}  // namespace
