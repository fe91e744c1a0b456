// SPDX-License-Identifier: MIT
// The reader's promises on damaged input, over seeded mutations of the test
// inputs (as the Python fuzzer makes them): a seek then a read gives the bits a
// whole decode gives there, and the seek counts no more than its target's
// frame in the stats; scan changes no sample; an exact length is what
// reading to the end yields. The table holds mutations that once broke one of
// them; the sweep runs more seeds of every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader_test_util.h"

namespace {

using reader_test::project_file;

// splitmix64: the same numbers on every platform.
struct rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// Bytes changed here and there, cut short, a piece repeated elsewhere, or noise
// with the stream's start inside.
std::vector<uint8_t> mutate(uint64_t seed, std::vector<uint8_t> d) {
    rng g{seed};
    switch (g.below(4)) {
        case 0:
            for (size_t i = 0, n = 1 + g.below(64); i < n && !d.empty(); ++i) d[g.below(d.size())] = uint8_t(g.next());
            break;
        case 1: d.resize(g.below(d.size() + 1)); break;
        case 2: {
            size_t a = g.below(d.size()), b = g.below(d.size());
            if (a > b) std::swap(a, b);
            b = std::min(b, a + 4096);
            const std::vector<uint8_t> piece(d.begin() + long(a), d.begin() + long(b));
            d.insert(d.begin() + long(g.below(d.size() + 1)), piece.begin(), piece.end());
            break;
        }
        default: {
            std::vector<uint8_t> noise(g.below(8192));
            for (auto& b : noise) b = uint8_t(g.next());
            noise.insert(noise.begin() + long(g.below(noise.size() + 1)), d.begin(),
                         d.begin() + long(std::min<size_t>(d.size(), 4096)));
            d = std::move(noise);
        }
    }
    return d;
}

struct opened_reader {
    mp3_reader* r = nullptr;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    explicit opened_reader(const std::vector<uint8_t>& d, int scan, int crc = MP3_READER_CRC_IGNORE) {
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.keep_all = 1;
        o.scan = scan;
        o.crc = crc;
        int err = 0;
        r = mp3_reader_open_memory(d.data(), d.size(), &o, &err);
        if (r != nullptr) mp3_reader_get_info(r, &info);
    }
    ~opened_reader() { mp3_reader_close(r); }
    std::vector<double> read(int64_t samples) {
        std::vector<double> out, block(4096 * 2);
        while (samples > 0) {
            const int64_t n = mp3_reader_read(r, block.data(), std::min<int64_t>(4096, samples), MP3_READER_F64);
            if (n <= 0) break;
            out.insert(out.end(), block.begin(), block.begin() + n * info.channels);
            samples -= n;
        }
        return out;
    }
};

// Whether the first 128 frames (within 60000 bytes of the first) follow one
// another, so that frames lost lie beyond them.
bool lost_beyond_open(const std::vector<uint8_t>& d, int64_t first) {
    opened_reader r(d, 0);
    std::vector<double> pcm(1152 * 2);
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    int64_t expected = first;
    for (int k = 0; k < 128 && expected < first + 60000; ++k) {
        if (mp3_reader_read_frame(r.r, pcm.data(), MP3_READER_F64, &f) <= 0) return false;
        if (f.offset != expected) return false;
        expected = f.offset + f.frame_bytes;
    }
    return true;
}

// What is wrong with the reader on d (read with that CRC option): empty when nothing is.
std::string faults(const std::vector<uint8_t>& d, int crc = MP3_READER_CRC_IGNORE) {
    std::string bad;
    opened_reader plain(d, 0, crc);
    if (plain.r == nullptr) return bad;
    const mp3_reader_info at_open = plain.info;
    const std::vector<double> whole = plain.read(INT64_MAX);
    const int ch = at_open.channels;
    const int64_t n = int64_t(whole.size()) / ch;
    mp3_reader_info at_end = MP3_READER_INFO_INIT;
    mp3_reader_get_info(plain.r, &at_end);
    if (at_end.total_exact != 1 || at_end.total_samples != n) bad += " settled-length";

    opened_reader scanned(d, 1, crc);
    if (scanned.info.channels != ch || scanned.read(INT64_MAX) != whole) bad += " scan";
    if (scanned.info.total_exact != 1 || scanned.info.total_samples != n) bad += " scan-length";
    // An exact length at open comes from the information frame, which the reader
    // can check only against the frames it walks at open (128 within 60000
    // bytes): frames lost beyond them show when the end is reached.
    if (at_open.total_exact == 1 && at_open.total_samples != n && !lost_beyond_open(d, at_open.audio_offset)) {
        bad += " length";
    }

    // Seeks to about 48 positions (and frame edges near them).
    const int64_t step = std::max<int64_t>(577, n / 48);
    for (int64_t a = 0; a < n; a += step) {
        opened_reader s(d, 0, crc);
        if (mp3_reader_seek(s.r, a) != 0) {
            bad += " seek-failed";
            break;
        }
        // The pre-roll is not counted, however often it starts again: at
        // most the target's frame is.
        mp3_reader_stats st = MP3_READER_STATS_INIT;
        mp3_reader_get_stats(s.r, &st);
        if (st.frames_decoded > 1 || st.frames_damaged > st.frames_decoded) {
            bad += " seek-stats@" + std::to_string(a);
            break;
        }
        const int64_t want = std::min<int64_t>(n - a, 3 * 1152);
        const std::vector<double> got = s.read(want);
        if (!std::equal(got.begin(), got.end(), whole.begin() + a * ch, whole.begin() + (a + want) * ch) ||
            int64_t(got.size()) != want * ch) {
            bad += " seek@" + std::to_string(a);
            break;
        }
    }
    return bad;
}

std::vector<uint8_t> input(const std::string& name) {
    if (name.rfind("vectors/", 0) != 0) return project_file(name);
    const std::string dir = reader_test::vectors_dir();
    if (dir.empty()) return {};
    return reader_test::read_file(dir + "/" + name.substr(8)).value_or(std::vector<uint8_t>{});
}

struct mutation_case {
    const char* input;
    uint64_t seed;
    const char* fault;  // what the mutation once broke
};

// Found by the sweep below before the faults were mended. Seeks: the decoder
// started afresh inside a stream (its ring back at the start), or a free-format
// length learnt from a pattern inside a frame. Scan: a walk that took other
// frames after another walk. Length: frames lost among the first ones.
constexpr mutation_case cases[] = {
    {"tests/cli/data/free_48k_stereo.mp2", 30, "seek"},
    {"tests/cli/data/free_48k_stereo.mp2", 91, "seek"},
    {"tests/cli/data/free_32k_mono.mp2", 23, "seek"},
    {"tests/cli/data/free_32k_mono.mp2", 58, "seek"},
    {"tests/cli/data/free_44k_stereo.mp3", 5, "seek"},
    {"tests/cli/data/free_44k_stereo.mp3", 8, "seek"},
    {"tests/cli/data/mpeg25_11k_stereo.mp3", 26, "seek"},
    {"tests/cli/data/mpeg25_11k_stereo.mp3", 249, "seek"},
    {"samples/demo.mp3", 1483, "seek"},
    {"vectors/l3-he_free.bit", 58, "seek"},
    {"vectors/l3-he_free.bit", 102, "seek"},
    {"tests/cli/data/noreservoir_44k_mono.mp3", 1058, "scan, length"},
    {"tests/cli/data/noreservoir_44k_mono.mp3", 1326, "scan, length"},
    {"tests/cli/data/gapless_22k_mono.mp3", 1308, "scan, length"},
    {"samples/demo.mp3", 6, "length"},
    {"samples/demo.mp3", 9, "length"},
    {"samples/demo.mp3", 19, "length"},
    {"vectors/l3-he_mode.bit", 665, "length"},
    {"vectors/l3-he_mode.bit", 991, "length"},
};

TEST(ReaderMutation, MutationsThatBrokeAPromise) {
    for (const mutation_case& c : cases) {
        const std::vector<uint8_t> data = input(c.input);
        if (data.empty()) {
            if (reader_test::require_data()) ADD_FAILURE() << c.input << " missing (ZEB_MP3_REQUIRE_TEST_DATA=1)";
            continue;
        }
        EXPECT_EQ(faults(mutate(c.seed, data)), "") << c.input << " seed " << c.seed << " (once: " << c.fault << ")";
    }
}

// Scan changes no sample: a mono stream with one damaged mode field past the
// first frames (the channels come from those, with scan too), and noise whose
// frame-like bytes before the stream a second walk from the first frame took
// otherwise.
TEST(ReaderMutation, ScanChangesNoSample) {
    const std::string dir = reader_test::vectors_dir();
    if (dir.empty()) {
        if (reader_test::require_data()) FAIL() << "conformance vectors missing (ZEB_MP3_REQUIRE_TEST_DATA=1)";
    } else {
        std::vector<uint8_t> mono = reader_test::read_file(dir + "/l3-he_44khz.bit").value_or(std::vector<uint8_t>{});
        ASSERT_GT(mono.size(), 33544u);
        mono[33544] = 0x58;  // frame 187 of 410: joint stereo
        EXPECT_EQ(faults(mono), "");
    }
    EXPECT_EQ(faults(project_file("fuzz/regressions/reader-noise-frame-before-stream")), "");
}

// Layer I frames inside a Layer III stream, then Layer III frames that the
// emptied reservoir rejects: the next that decodes overlaps with the last Layer
// III frame before the Layer I ones, which the pre-roll must decode too. (A
// fuzz regression input: its last 8 bytes drive the fuzz target's calls.)
TEST(ReaderMutation, SeekAcrossFramesOfAnotherLayer) {
    std::vector<uint8_t> data = project_file("fuzz/regressions/reader-seek-across-layer1-frames");
    ASSERT_GT(data.size(), 8u);
    data.resize(data.size() - 8);
    EXPECT_EQ(faults(data), "");
}

// Layer I stereo frames, a run of Layer III mono frames, then Layer I stereo
// again: the mono run moves the synthesis ring without writing channel 1, so
// the columns channel 1 reads after it come from more than the last two
// two-channel frames, and a seek's pre-roll must reach all of them. (A fuzz
// regression input: its last 8 bytes drive the fuzz target's calls.)
TEST(ReaderMutation, SeekAfterAMonoRun) {
    std::vector<uint8_t> data = project_file("fuzz/regressions/reader-seek-after-a-mono-run");
    ASSERT_GT(data.size(), 8u);
    data.resize(data.size() - 8);
    EXPECT_EQ(faults(data), "");
}

// A rejected Layer III frame just before frames of another layer: it leaves
// the IMDCT overlap of an earlier Layer III frame in use, so the pre-roll must
// reach back to one that decodes. (Fuzz regression inputs, as above.)
TEST(ReaderMutation, SeekAfterARejectedLayer3Frame) {
    for (const char* name : {"reader-seek-after-a-rejected-layer3-frame-1", "reader-seek-after-a-rejected-layer3-frame-2"}) {
        std::vector<uint8_t> data = project_file(std::string("fuzz/regressions/") + name);
        ASSERT_GT(data.size(), 8u);
        data.resize(data.size() - 8);
        EXPECT_EQ(faults(data), "") << name;
    }
}

// Two-channel Layer III frames, Layer I frames, a Layer III mono run, then
// two-channel Layer III frames that are rejected before one decodes: channel
// 1's IMDCT overlap there comes from the last two-channel Layer III frame that
// decoded, before all of them, which the pre-roll must reach. (A fuzz
// regression input, as above; its frames are rejected for their CRC words.)
TEST(ReaderMutation, SeekAfterRejectedTwoChannelLayer3Frames) {
    std::vector<uint8_t> data = project_file("fuzz/regressions/reader-seek-channel1-overlap-after-rejected-frames");
    ASSERT_GT(data.size(), 8u);
    data.resize(data.size() - 8);
    EXPECT_EQ(faults(data, MP3_READER_CRC_REJECT), "");
}

// ZEB_MP3_MUTATION_SEEDS sets the seeds per input (default 12), and
// ZEB_MP3_MUTATION_INPUT one input instead of all (as named in the table).
TEST(ReaderMutation, Sweep) {
    std::vector<std::string> names = {"samples/demo.mp3"};
    for (const char* n : {"free_32k_mono.mp2", "free_44k_stereo.mp3", "free_48k_stereo.mp2", "gapless_22k_mono.mp3",
                          "gapless_44k_stereo.mp3", "mpeg25_11k_stereo.mp3", "mpeg25_8k_mono.mp3",
                          "noreservoir_44k_mono.mp3", "tone_48k.mp2"}) {
        names.push_back(std::string("tests/cli/data/") + n);
    }
    for (const char* n : {"l1-fl4.bit", "l2-fl13.bit", "l3-compl.bit", "l3-he_free.bit", "l3-he_mode.bit",
                          "l3-si_block.bit", "M2L3_compl24.bit"}) {
        names.push_back(std::string("vectors/") + n);
    }
    const char* env = std::getenv("ZEB_MP3_MUTATION_SEEDS");
    const uint64_t seeds = env != nullptr ? std::strtoull(env, nullptr, 10) : 12;
    const char* only = std::getenv("ZEB_MP3_MUTATION_INPUT");
    if (only != nullptr) names = {only};
    for (const std::string& name : names) {
        const std::vector<uint8_t> data = input(name);
        if (data.empty()) continue;  // the vectors: the table's cases report their absence
        for (uint64_t seed = 0; seed < seeds; ++seed) {
            EXPECT_EQ(faults(mutate(seed, data)), "") << "{\"" << name << "\", " << seed << "}";
        }
    }
}

}  // namespace
