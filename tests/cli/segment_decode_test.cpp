// SPDX-License-Identifier: MIT
// One input decoded on several threads in chunks (tools/segment_decode) gives
// exactly the bytes, the end and the counts of one reader reading straight
// through: on every test input and conformance vector, and on joined streams
// that put chunk boundaries on frames that reach back into the bit reservoir,
// on changes between one and two channels, and on gapless starts and ends,
// with chunks of one frame and more; then the program's -j on a long stream.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cli/cli_run.h"
#include "segment_decode.h"
#include "support/test_data.h"
#include "support/test_support.h"

namespace {

using namespace zeb_cli_test;
using zeb::tools::decode_segments;
using zeb::tools::segment_outcome;
using zeb::tools::segment_plan;

// The samples as doubles, bytes appended (no conversion: the chunking is tested).
int64_t read_f64(mp3_reader* r, int64_t max, std::vector<uint8_t>& bytes) {
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    std::vector<double> pcm(static_cast<size_t>(max * info.channels));
    const int64_t n = mp3_reader_read(r, pcm.data(), max, MP3_READER_F64);
    if (n > 0) {
        const size_t at = bytes.size(), size = static_cast<size_t>(n * info.channels) * sizeof(double);
        bytes.resize(at + size);
        std::memcpy(bytes.data() + at, pcm.data(), size);
    }
    return n;
}

struct straight_read {
    std::vector<uint8_t> bytes;
    int64_t rc = 0;
    mp3_reader_stats stats = MP3_READER_STATS_INIT;
};

straight_read read_straight(const segment_plan& p) {
    straight_read s;
    mp3_reader* r = mp3_reader_open_file(p.path.c_str(), &p.options, nullptr);
    if (r == nullptr) return s;
    if (p.start > 0) mp3_reader_seek(r, p.start);
    for (int64_t done = 0; done < p.limit;) {
        const int64_t n = read_f64(r, std::min<int64_t>(1000, p.limit - done), s.bytes);
        if (n <= 0) {
            s.rc = n;
            break;
        }
        done += n;
    }
    mp3_reader_get_stats(r, &s.stats);
    mp3_reader_close(r);
    return s;
}

void expect_same_as_straight(segment_plan p, const std::string& what) {
    const straight_read want = read_straight(p);
    for (const int64_t frames : {1, 2, 7}) {
        p.chunk_frames = frames;
        for (const int threads : {1, 3}) {
            p.threads = threads;
            std::vector<uint8_t> got;
            const segment_outcome o = decode_segments(
                p, read_f64, [&](const uint8_t* b, size_t n) { got.insert(got.end(), b, b + n); return true; }, {});
            const std::string label = what + ", chunks of " + std::to_string(frames) + " frames, " +
                                      std::to_string(threads) + " threads";
            ASSERT_EQ(got.size(), want.bytes.size()) << label;
            EXPECT_TRUE(got == want.bytes) << label;
            EXPECT_EQ(o.read_rc, want.rc) << label;
            EXPECT_EQ(o.stats.frames_decoded, want.stats.frames_decoded) << label;
            EXPECT_EQ(o.stats.frames_damaged, want.stats.frames_damaged) << label;
            EXPECT_EQ(o.stats.frames_skipped, want.stats.frames_skipped) << label;
        }
    }
}

segment_plan plan_for(const std::string& path, int keep_all = 0) {
    segment_plan p;
    p.path = path;
    p.options = MP3_READER_OPTIONS_INIT;
    p.options.keep_all = keep_all;
    return p;
}

std::vector<uint8_t> audio_frames(const std::string& path) {
    // The frames after the first (an information frame in the encoder's files).
    std::vector<uint8_t> out;
    const auto frames = zeb_test::split_frames(read_bytes(path));
    for (size_t k = 1; k < frames.size(); ++k) out.insert(out.end(), frames[k].begin(), frames[k].end());
    return out;
}

TEST(SegmentDecode, EveryTestInputAsOneReaderReadsIt) {
    std::vector<std::string> inputs = {sample_path("demo.mp3")};
    for (const auto& e : std::filesystem::directory_iterator(data_path(""))) inputs.push_back(e.path().string());
    for (const std::string& in : inputs) {
        expect_same_as_straight(plan_for(in), in);
        expect_same_as_straight(plan_for(in, 1), in + " (every sample)");
    }
    segment_plan cut = plan_for(sample_path("demo.mp3"));
    cut.start = 3000, cut.limit = 40000;
    expect_same_as_straight(cut, "demo.mp3 from 3000, 40000 samples");
}

TEST(SegmentDecode, EveryConformanceVectorAsOneReaderReadsIt) {
    const std::string dir = zeb_test::vectors_dir();
    if (dir.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found");
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".bit") expect_same_as_straight(plan_for(e.path().string(), 1), e.path().string());
    }
}

TEST(SegmentDecode, JoinedStreamsCutAtEveryKindOfFrame) {
    scratch_dir dir;
    // Frames that lean on the reservoir, many times over; then one and two
    // channels taking turns (channel 1's history resumes after a mono part);
    // then a rate change that ends the timeline.
    std::vector<uint8_t> looped;
    const std::vector<uint8_t> demo = audio_frames(sample_path("demo.mp3"));
    for (int k = 0; k < 4; ++k) looped.insert(looped.end(), demo.begin(), demo.end());
    write_bytes(dir.path("looped.mp3"), looped);
    expect_same_as_straight(plan_for(dir.path("looped.mp3")), "demo looped");

    std::vector<uint8_t> turns = read_bytes(data_path("gapless_44k_stereo.mp3"));
    for (const char* f : {"noreservoir_44k_mono.mp3", "gapless_44k_stereo.mp3", "noreservoir_44k_mono.mp3"}) {
        const std::vector<uint8_t> part = audio_frames(data_path(f));
        turns.insert(turns.end(), part.begin(), part.end());
    }
    write_bytes(dir.path("turns.mp3"), turns);
    expect_same_as_straight(plan_for(dir.path("turns.mp3"), 1), "stereo and mono in turns");

    std::vector<uint8_t> rate = read_bytes(data_path("gapless_44k_stereo.mp3"));
    const std::vector<uint8_t> other = read_bytes(data_path("tone_48k.mp2"));
    rate.insert(rate.end(), other.begin(), other.end());
    write_bytes(dir.path("rate.mp3"), rate);
    expect_same_as_straight(plan_for(dir.path("rate.mp3"), 1), "rate change");
    // Frames left out for their rate are decoded serially (only a reader that
    // walks past them counts them).
    segment_plan skip = plan_for(dir.path("rate.mp3"), 1);
    skip.options.skip_rate_change = 1;
    skip.threads = 4;
    skip.expected = 1 << 30;
    EXPECT_FALSE(zeb::tools::worth_segmenting(skip, 44100));
}

TEST(SegmentDecode, ProgramOutputIsByteIdenticalWithThreads) {
    scratch_dir dir;
    std::vector<uint8_t> looped;
    const std::vector<uint8_t> demo = audio_frames(sample_path("demo.mp3"));
    for (int k = 0; k < 6; ++k) looped.insert(looped.end(), demo.begin(), demo.end());  // about 13 s
    write_bytes(dir.path("long.mp3"), looped);
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-f", "f64"}, {"-f", "s24", "--start", "1.5", "--end", "11"}, {"--raw", "--no-gapless"}};
    for (const auto& options : option_sets) {
        const bool raw = options.size() > 0 && options[0] == "--raw";
        std::string label;
        for (const std::string& o : options) label += o + " ";
        // Files (whose WAV header is written last) and pipes (written first).
        std::vector<std::vector<uint8_t>> files, pipes;
        for (const char* jobs : {"1", "4"}) {
            const std::string out = dir.path(std::string("out") + jobs + (raw ? ".raw" : ".wav"));
            std::vector<std::string> args = {"decode", dir.path("long.mp3"), "-o", out, "-y", "-q", "-j", jobs};
            args.insert(args.end(), options.begin(), options.end());
            const program_result r = run_zebmp3(args);
            ASSERT_EQ(r.exit_code, 0) << label << r.err;
            files.push_back(read_bytes(out));
            args[3] = "-";
            const program_result piped = run_zebmp3(args);
            ASSERT_EQ(piped.exit_code, 0) << label << piped.err;
            pipes.emplace_back(piped.out.begin(), piped.out.end());
        }
        EXPECT_GT(files[0].size(), 100000u) << label;
        EXPECT_TRUE(files[0] == files[1]) << label;
        EXPECT_TRUE(pipes[0] == pipes[1]) << label;
    }
}

}  // namespace
