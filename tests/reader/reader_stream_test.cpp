// SPDX-License-Identifier: MIT
// Whole streams through the reader: the decoder's own output for every
// conformance vector and test input, whatever the source and the read sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "reader_test_util.h"

namespace {

using reader_test::source_kind;

struct vector_entry {
    const char* name;
    int channels;  // output channels of the reader (the largest count)
};
const vector_entry vectors[] = {
    {"l3-he_free", 2},
    {"l1-fl1", 2}, {"l1-fl2", 2}, {"l1-fl4", 1}, {"l1-fl6", 2}, {"l2-fl10", 2}, {"l2-fl11", 2},
    {"l2-fl13", 1}, {"l2-fl14", 2}, {"l2-test32", 2}, {"l3-compl", 1}, {"l3-he_44khz", 1},
    {"l3-he_mode", 2}, {"l3-si", 1}, {"l3-si_block", 1}, {"l3-si_huff", 1}, {"M2L3_compl24", 1},
};

std::vector<uint8_t> vector_bytes(const char* name) {
    const std::string dir = reader_test::vectors_dir();
    if (dir.empty()) return {};
    return reader_test::read_file(dir + "/" + name + ".bit").value_or(std::vector<uint8_t>{});
}

bool identical(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

// Frame by frame, the reader gives exactly what the decoder gives for the
// whole stream; read() gives the same with the channel count fixed.
TEST(ReaderStream, VectorsMatchTheDecoder) {
    if (reader_test::vectors_dir().empty()) {
        if (reader_test::require_data()) FAIL() << "conformance vectors not found";
        GTEST_SKIP() << "conformance vectors not found (set ZEB_MP3_VECTORS)";
    }
    for (const vector_entry& v : vectors) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> bytes = vector_bytes(v.name);
        ASSERT_FALSE(bytes.empty());
        const std::vector<double> core = reader_test::core_decode(bytes);
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.keep_all = 1;
        auto r = reader_test::open_as(source_kind::memory, bytes, &o);
        ASSERT_NE(r.reader, nullptr) << mp3_reader_error_string(r.error);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        ASSERT_EQ(mp3_reader_get_info(r.reader, &info), 0);
        EXPECT_EQ(info.channels, v.channels);
        // The decoder gives nothing for a frame it rejects (the first Layer III
        // frames of a stream whose reservoir reaches back before it); the reader
        // gives silence of the frame's length instead.
        const std::vector<double> frames = reader_test::read_all_frames(r.reader, true);
        EXPECT_TRUE(identical(frames, core)) << frames.size() << " vs " << core.size();
        mp3_reader_stats st = MP3_READER_STATS_INIT;
        mp3_reader_get_stats(r.reader, &st);
        EXPECT_LE(st.frames_damaged, 2);
        mp3_reader_close(r.reader);

        if (std::string(v.name) == "l3-he_mode") continue;  // channels vary: below
        auto r2 = reader_test::open_as(source_kind::memory, bytes, &o);
        const std::vector<double> all = reader_test::read_all(r2.reader);
        auto r3 = reader_test::open_as(source_kind::memory, bytes, &o);
        EXPECT_TRUE(identical(all, reader_test::read_all_frames(r3.reader)));
        mp3_reader_close(r3.reader);
        mp3_reader_close(r2.reader);
    }
}

// l3-he_mode switches between one and two channels: read() widens the mono
// frames (both channels the same), read_frame() gives each frame as it is.
TEST(ReaderStream, ChannelSwitchingThroughBothReads) {
    const std::vector<uint8_t> bytes = vector_bytes("l3-he_mode");
    if (bytes.empty()) {
        if (reader_test::require_data()) FAIL() << "l3-he_mode not found";
        GTEST_SKIP() << "conformance vectors not found";
    }
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    auto r = reader_test::open_as(source_kind::memory, bytes, &o);
    ASSERT_NE(r.reader, nullptr);
    std::vector<double> widened_from_frames;
    std::vector<double> buf(2304);
    int mono = 0, stereo = 0;
    for (;;) {
        mp3_reader_frame f = MP3_READER_FRAME_INIT;
        const int64_t n = mp3_reader_read_frame(r.reader, buf.data(), MP3_READER_F64, &f);
        if (n <= 0) break;
        EXPECT_EQ(f.channels, f.channel_mode == 3 ? 1 : 2);
        (f.channels == 1 ? mono : stereo)++;
        for (int64_t i = 0; i < n; ++i) {
            widened_from_frames.push_back(buf[size_t(i * f.channels)]);
            widened_from_frames.push_back(buf[size_t(i * f.channels + f.channels - 1)]);
        }
    }
    mp3_reader_close(r.reader);
    EXPECT_GT(mono, 0);
    EXPECT_GT(stereo, 0);
    auto r2 = reader_test::open_as(source_kind::memory, bytes, &o);
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r2.reader, &info);
    EXPECT_EQ(info.channels, 2);
    EXPECT_TRUE(identical(reader_test::read_all(r2.reader), widened_from_frames));
    mp3_reader_close(r2.reader);

    // Forced to one channel: two-channel frames are mixed down.
    o.channels = 1;
    auto r3 = reader_test::open_as(source_kind::memory, bytes, &o);
    const std::vector<double> down = reader_test::read_all(r3.reader);
    ASSERT_EQ(down.size() * 2, widened_from_frames.size());
    for (size_t i = 0; i < down.size(); ++i) {
        ASSERT_EQ(down[i], (widened_from_frames[2 * i] + widened_from_frames[2 * i + 1]) * 0.5);
    }
    mp3_reader_close(r3.reader);
}

std::vector<std::string> test_inputs() {
    return {"samples/demo.mp3", "tests/cli/data/gapless_44k_stereo.mp3", "tests/cli/data/gapless_22k_mono.mp3",
            "tests/cli/data/noreservoir_44k_mono.mp3", "tests/cli/data/mpeg25_8k_mono.mp3",
            "tests/cli/data/mpeg25_11k_stereo.mp3", "tests/cli/data/tone_48k.mp2",
            "tests/cli/data/free_44k_stereo.mp3", "tests/cli/data/free_48k_stereo.mp2",
            "tests/cli/data/free_32k_mono.mp2"};
}

// File, memory and callback sources, seekable or not, and any read sizes give
// the same samples.
TEST(ReaderStream, SourcesAndReadSizesAgree) {
    std::mt19937 rng(7);
    for (const std::string& name : test_inputs()) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = reader_test::project_file(name);
        auto ref = reader_test::open_as(source_kind::memory, bytes);
        ASSERT_NE(ref.reader, nullptr) << mp3_reader_error_string(ref.error);
        const std::vector<double> expected = reader_test::read_all(ref.reader);
        mp3_reader_close(ref.reader);
        ASSERT_GT(expected.size(), 1000u);
        for (source_kind k : {source_kind::file, source_kind::callbacks, source_kind::callbacks_forward}) {
            auto r = reader_test::open_as(k, bytes);
            ASSERT_NE(r.reader, nullptr) << int(k);
            EXPECT_TRUE(identical(reader_test::read_all(r.reader), expected)) << int(k);
            mp3_reader_close(r.reader);
        }
        std::vector<int64_t> sizes;
        for (int i = 0; i < 50; ++i) sizes.push_back(std::uniform_int_distribution<int64_t>(0, 3000)(rng));
        for (const auto& s : {std::vector<int64_t>{1}, std::vector<int64_t>{1151, 1, 1153}, sizes}) {
            auto r = reader_test::open_as(source_kind::memory, bytes);
            EXPECT_TRUE(identical(reader_test::read_all(r.reader, s), expected));
            mp3_reader_close(r.reader);
        }
    }
}

}  // namespace

namespace {

// Single-frame mode (each frame handed to the decoder as a span of its own)
// gives the samples of stream mode, and seeks as exactly.
TEST(ReaderStream, SingleFrameModeEqualsStreamMode) {
    for (const char* file : {"tests/cli/data/noreservoir_44k_mono.mp3", "tests/cli/data/tone_48k.mp2",
                             "tests/cli/data/gapless_44k_stereo.mp3", "tests/cli/data/free_44k_stereo.mp3"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = reader_test::project_file(file);
        ASSERT_FALSE(bytes.empty());
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        auto stream = reader_test::open_as(source_kind::memory, bytes, &o);
        o.single_frame = 1;
        auto single = reader_test::open_as(source_kind::memory, bytes, &o);
        ASSERT_NE(stream.reader, nullptr);
        ASSERT_NE(single.reader, nullptr);
        const std::vector<double> a = reader_test::read_all(stream.reader);
        const std::vector<double> b = reader_test::read_all(single.reader);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(identical(a, b));
        mp3_reader_stats st = MP3_READER_STATS_INIT;
        mp3_reader_get_stats(single.reader, &st);
        EXPECT_EQ(st.frames_damaged, 0);
        mp3_reader_info info = MP3_READER_INFO_INIT;
        mp3_reader_get_info(single.reader, &info);
        ASSERT_EQ(mp3_reader_seek(single.reader, 1000), 0);
        const std::vector<double> tail = reader_test::read_all(single.reader);
        EXPECT_TRUE(identical(tail, std::vector<double>(a.begin() + 1000 * info.channels, a.end())));
        mp3_reader_close(stream.reader);
        mp3_reader_close(single.reader);
    }
}

}  // namespace

#if defined(__unix__)
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

// A file that is a pipe: read forward only, the same samples as from memory,
// its length unknown, and a seek refused.
TEST(ReaderStream, FileThatIsAPipe) {
    const std::vector<uint8_t> bytes = reader_test::project_file("samples/demo.mp3");
    auto ref = reader_test::open_as(source_kind::memory, bytes);
    const std::vector<double> expected = reader_test::read_all(ref.reader);
    mp3_reader_close(ref.reader);

    const std::string fifo = reader_test::temp_path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream(fifo, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    });
    int error = 0;
    mp3_reader* r = mp3_reader_open_file(fifo.c_str(), nullptr, &error);
    ASSERT_NE(r, nullptr) << mp3_reader_error_string(error);
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    EXPECT_EQ(info.seekable, 0);
    EXPECT_EQ(info.total_samples, 176400);  // from the information frame
    EXPECT_EQ(mp3_reader_seek(r, 1000), MP3_READER_ERR_NOT_SEEKABLE);
    EXPECT_TRUE(identical(reader_test::read_all(r), expected));
    mp3_reader_close(r);
    writer.join();
    unlink(fifo.c_str());
}

}  // namespace
#endif
