// SPDX-License-Identifier: MIT
// Free-format files made with the encoders' own free-format settings (LAME for
// Layer III with its tag, TwoLAME for Layer II at 32 kHz and 48 kHz, which use
// different allocation tables): the same output in any chunking and in
// single-frame mode, the source signal in line with the output, and the
// measured bit rate in the stream information.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "cli/cli_run.h"
#include "host/host_test_util.h"
#include "support/test_support.h"
#include "zeb_signals.h"

namespace {

using namespace zeb_cli_test;

struct free_file {
    const char* name;
    int channels;
    double rate;
    long length;  // samples the encoder was given
    int spf;
    const char* bit_rate;  // as the stream information reports it
};

const free_file files[] = {
    {"free_44k_stereo.mp3", 2, 44100, 20011, 1152, "100 kbit/s free format"},
    {"free_32k_mono.mp2", 1, 32000, 9600, 1152, "72 kbit/s free format"},
    {"free_48k_stereo.mp2", 2, 48000, 14400, 1152, "150 kbit/s free format"},
};

bool identical(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Largest normalised correlation of the output with the source over the lags,
// on a stretch of 4096 samples from the middle of the source.
double best_correlation(const std::vector<double>& out, const free_file& f, long max_lag) {
    const long from = f.length / 2 - 2048, to = f.length / 2 + 2048;
    std::vector<double> x;
    for (long i = from; i < to; ++i) {
        for (int c = 0; c < f.channels; ++c) x.push_back(zeb_gapless_signal(i, c, f.rate, f.length));
    }
    const size_t width = x.size();
    double best = -1;
    for (long lag = 0; lag <= max_lag; ++lag) {
        const size_t at = static_cast<size_t>((from + lag) * f.channels);
        if (at + width > out.size()) break;
        double xy = 0, xx = 0, yy = 0;
        for (size_t k = 0; k < width; ++k) {
            const double y = out[at + k];
            xy += x[k] * y, xx += x[k] * x[k], yy += y * y;
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

TEST(FreeFormatFiles, DecodeAlikeInEveryChunkingAndMode) {
    for (const free_file& f : files) {
        SCOPED_TRACE(f.name);
        const bytes in = read_bytes(data_path(f.name));
        ASSERT_FALSE(in.empty());
        const zeb_test::decoded whole = zeb_test::decode_stream(in);
        const auto frames = zeb_test::split_frames(in);
        // Every frame decodes (LAME's tag frame too: the library does not know it).
        EXPECT_EQ(whole.samples.size(), frames.size() * size_t(f.spf) * size_t(f.channels));
        EXPECT_EQ(whole.calls_failed, 0);
        std::mt19937 rng(99);
        EXPECT_TRUE(identical(zeb_test::decode_stream(in, 2000, &rng).samples, whole.samples)) << "random chunks";
        EXPECT_TRUE(identical(zeb_test::decode_stream(in, 5).samples, whole.samples)) << "5-byte chunks";
        EXPECT_TRUE(identical(zeb_test::decode_stream(in, 0, nullptr, 18432).samples, whole.samples))
            << "one frame of room";
        EXPECT_TRUE(identical(zeb_test::decode_frames(frames).samples, whole.samples)) << "single-frame mode";
        // Right allocation tables and reservoir: the source is there, in line.
        EXPECT_GT(best_correlation(whole.samples, f, 2 * f.spf), 0.99);
    }
}

TEST(FreeFormatFiles, ProgramDecodesThemAndReportsTheMeasuredRate) {
    for (const free_file& f : files) {
        SCOPED_TRACE(f.name);
        const program_result info = run_zebmp3({"info", data_path(f.name)});
        ASSERT_EQ(info.exit_code, 0) << info.err;
        EXPECT_EQ(info_fields(info.out)["bit rate"], f.bit_rate);
        scratch_dir dir;
        for (const char* mode : {"stream", "frame"}) {
            const program_result r =
                run_zebmp3({"decode", data_path(f.name), "-o", dir.path(std::string(mode) + ".wav"), "--mode", mode, "-q"});
            EXPECT_EQ(r.exit_code, 0) << mode << ": " << r.err;
        }
        EXPECT_EQ(read_bytes(dir.path("stream.wav")), read_bytes(dir.path("frame.wav")));
    }
}

}  // namespace
