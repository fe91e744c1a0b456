// SPDX-License-Identifier: MIT
// End-to-end runs of `zebmp3 decode`: output formats against the conformance
// references, gapless round trips, tags, channel and rate changes, frame mode,
// pipes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cli/cli_run.h"
#include "host/host_test_util.h"
#include "zeb_mp3/mp3_reader.h"
#include "support/test_support.h"
#include "zeb_signals.h"
#include "support/test_data.h"

namespace {

using namespace zeb_cli_test;

// Runs the zebmp3 program on sample streams and checks its exit code, its messages and the audio
// it writes. Most tests go through decode_to_wav, which decodes into a scratch folder and hands
// back the run's result together with the parsed WAV. The samples are then held against a
// conformance reference, a computed source signal or the output of a second run. The conformance
// test first brings its reference to the output's channel layout with the reader library, and the
// gapless tests share one case table and a lag search.
struct decoded_wav {
    program_result run;
    wav_file wav;
};

// The WAV is parsed into memory before this call's own scratch folder goes out of scope. When
// parse_wav yields nothing, wav stays default-constructed, so two failed runs would compare equal:
// callers need to check the exit code or that the data is not empty.
decoded_wav decode_to_wav(const std::string& in, std::vector<std::string> extra = {}, bool quiet = true) {
    scratch_dir dir;
    std::vector<std::string> args = {"decode", in, "-o", dir.path("out.wav")};
    // Tests that look for the summary or a warning in run.err pass quiet as false.
    if (quiet) args.push_back("-q");
    args.insert(args.end(), extra.begin(), extra.end());
    decoded_wav d;
    d.run = run_zebmp3(args);
    if (auto w = parse_wav(read_bytes(dir.path("out.wav")))) d.wav = *w;
    return d;
}

// The reference with every frame widened to the output's channel count, as the
// program writes streams whose channel count changes.
std::vector<int16_t> widened_reference(const std::string& stream, const std::vector<int16_t>& ref, int channels) {
    // The frames' own channel counts, from the reader.
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    // The loop below steps through ref by each frame's own size, so a frame left out by the reader
    // would shift everything after it.
    o.keep_all = 1;
    mp3_reader* r = mp3_reader_open_file(stream.c_str(), &o, nullptr);
    std::vector<int16_t> out;
    // An empty result does not pass unnoticed: the caller asserts that the decoded output has as
    // many samples as the reference.
    if (r == nullptr) return out;
    // Room for the largest frame, 1152 samples in two channels. The decoded values are not used,
    // only the sample and channel counts that come back in f.
    static double pcm[1152 * 2];
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    size_t at = 0;
    while (mp3_reader_read_frame(r, pcm, MP3_READER_F64, &f) > 0) {
        const size_t n = static_cast<size_t>(f.samples_per_frame);
        // The bound on ref ends the copy at the last whole sample when the reference is shorter
        // than the stream.
        for (size_t i = 0; i < n && at + size_t(f.channels) <= ref.size(); ++i) {
            // With two output channels, a mono frame writes ref[at] twice and moves on by 1, so
            // 1152 reference values become 2304. A stereo frame writes ref[at] and ref[at + 1] and
            // moves on by 2.
            for (int c = 0; c < channels; ++c) out.push_back(ref[at + (f.channels == 1 ? 0 : size_t(c))]);
            at += static_cast<size_t>(f.channels);
        }
    }
    mp3_reader_close(r);
    return out;
}

// A value for -f and the WAV header fields it must produce. sub is 0 where the format tag alone
// names the encoding.
struct format_row {
    const char* format;
    int tag, sub, bits;
};
// Tag 1 is integer PCM and 3 is IEEE float. 0xFFFE is the extensible header, whose sub-format then
// carries the real code, here 1 for PCM.
const format_row formats[] = {
    {"s16", 1, 0, 16}, {"s24", 0xFFFE, 1, 24}, {"s32", 0xFFFE, 1, 32}, {"f32", 3, 0, 32}, {"f64", 3, 0, 64},
};

// Each format is checked twice: against the 16-bit reference, and against the f64 run of the same
// stream, which shows the format's own rounding more finely than 16 bits can.
TEST(CliDecode, EveryFormatMatchesTheReference) {
    struct vec {
        const char* name;
        int rate, channels;
    };
    // channels is the count expected in the output header and also the width to which the
    // reference's mono frames are expanded.
    const vec vectors[] = {{"l2-test32", 24000, 2}, {"M2L3_compl24", 24000, 1}, {"l3-he_mode", 44100, 2}};
    for (const vec& v : vectors) {
        const std::string bit = vector_path(std::string(v.name) + ".bit");
        if (bit.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
        std::vector<int16_t> ref = zeb_test::read_pcm16(vector_path(std::string(v.name) + ".pcm"));
        ref = widened_reference(bit, ref, v.channels);
        const decoded_wav f64 = decode_to_wav(bit, {"-f", "f64"});
        ASSERT_EQ(f64.run.exit_code, 0) << v.name << ": " << f64.run.err;
        const std::vector<double> exact = f64.wav.samples();
        // This has to be fatal: the rounding loop indexes exact with positions from another run,
        // and both are tied to ref.size().
        ASSERT_EQ(exact.size(), ref.size()) << v.name;
        for (const format_row& f : formats) {
            const decoded_wav d = decode_to_wav(bit, {"-f", f.format});
            ASSERT_EQ(d.run.exit_code, 0) << v.name << " " << f.format << ": " << d.run.err;
            EXPECT_EQ(d.wav.format_tag, f.tag) << f.format;
            EXPECT_EQ(d.wav.sub_format, f.sub) << f.format;
            EXPECT_EQ(d.wav.bits, f.bits) << f.format;
            EXPECT_EQ(d.wav.channels, v.channels) << v.name;
            EXPECT_EQ(d.wav.sample_rate, v.rate) << v.name;
            const std::vector<double> s = d.wav.samples();
            ASSERT_EQ(s.size(), ref.size()) << v.name << " " << f.format;
            // Against the reference: 16-bit rounding within 1 LSB.
            const zeb_test::comparison c = zeb_test::compare_s16(s, ref);
            EXPECT_LE(c.max_diff, 1) << v.name << " " << f.format;
            EXPECT_GT(c.psnr, 90.0) << v.name << " " << f.format;
            // Against the full-precision output: each format's own rounding.
            const double lsb = f.tag == 3 ? 0.0 : std::ldexp(1.0, 1 - f.bits);
            size_t off = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                // f32 must equal the f64 value rounded to float, while f64 must reproduce it
                // unchanged.
                const double want = f.bits == 32 && f.tag == 3 ? double(float(exact[i])) : exact[i];
                // Integer PCM reaches -1.0 but stops one step short of +1.0: for 16 bits the step
                // is 1/32768 and the top value 32767/32768.
                const double hi = 1.0 - lsb;
                const double clipped = f.tag == 3 ? want : std::min(hi, std::max(-1.0, want));
                // Rounding to nearest may miss by half a step at most, 1/65536 for 16 bits. For
                // the float formats lsb is 0, so any difference counts.
                if (std::fabs(s[i] - clipped) > lsb / 2) ++off;
            }
            EXPECT_EQ(off, 0u) << v.name << " " << f.format;
        }
    }
}

TEST(CliDecode, RawOutputIsTheWavData) {
    scratch_dir dir;
    const std::string in = data_path("gapless_44k_stereo.mp3");
    for (const format_row& f : formats) {
        const decoded_wav w = decode_to_wav(in, {"-f", f.format});
        ASSERT_EQ(w.run.exit_code, 0);
        // out.raw is left from the previous format after the first pass, hence -y.
        const program_result r = run_zebmp3({"decode", in, "--raw", "-f", f.format, "-o", dir.path("out.raw"), "-y"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_bytes(dir.path("out.raw")), w.wav.data) << f.format;
    }
}

// One encoded file and what is known of its source. length counts samples per channel, and frames
// times spf is the untrimmed decoded length: 28 * 1152 = 32256 for the first case, against a
// length of 30011.
struct gapless_case {
    const char* file;
    int channels;
    double rate;
    long length;  // samples the encoder was given
    long frames;
    int spf;
    double min_correlation = 0.999;
};
const gapless_case gapless_cases[] = {
    {"gapless_44k_stereo.mp3", 2, 44100, 30011, 28, 1152},
    {"gapless_22k_mono.mp3", 1, 22050, 15013, 29, 576},
    // The sweep's top lies above 4 kHz, where the encoder's low-pass removes it.
    {"mpeg25_8k_mono.mp3", 1, 8000, 8000, 16, 576, 0.99},
    {"mpeg25_11k_stereo.mp3", 2, 11025, 11025, 22, 576},
    // Free format (100 kbit/s, a rate no header lists), with its LAME tag.
    {"free_44k_stereo.mp3", 2, 44100, 20011, 19, 1152},
};

// The source signal of a case, interleaved; computed once per case because the
// lag search below correlates against it thousands of times.
std::vector<double> source_signal(const gapless_case& g) {
    std::vector<double> src(static_cast<size_t>(g.length * g.channels));
    for (long i = 0; i < g.length; ++i) {
        for (int c = 0; c < g.channels; ++c)
            src[static_cast<size_t>(i * g.channels + c)] = zeb_gapless_signal(i, c, g.rate, g.length);
    }
    return src;
}

// Normalised cross-correlation of decoded output (interleaved) with the source
// signal, the output taken from sample `lag` on.
double correlation(const std::vector<double>& out, const std::vector<double>& src, const gapless_case& g,
                   long lag) {
    // A positive lag means the output is late: with lag 1105, source sample 0 is paired with
    // output sample 1105. All channels go into the same three sums.
    double xy = 0, xx = 0, yy = 0;
    const long n = static_cast<long>(out.size()) / g.channels;
    for (long i = 0; i < g.length; ++i) {
        // Source samples without a partner in the output stay out of all three sums, so the result
        // is normalised over the overlap only.
        if (i + lag < 0 || i + lag >= n) continue;
        for (int c = 0; c < g.channels; ++c) {
            const double x = src[static_cast<size_t>(i * g.channels + c)];
            const double y = out[static_cast<size_t>((i + lag) * g.channels + c)];
            xy += x * y, xx += x * x, yy += y * y;
        }
    }
    // Silence or no overlap gives 0 instead of a division by zero.
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

long best_lag(const std::vector<double>& out, const gapless_case& g, long from, long to) {
    const std::vector<double> src = source_signal(g);
    long best = from;
    // Below -1, the lowest possible correlation, so the first lag always replaces it. On a tie the
    // smaller lag stays.
    double best_c = -2;
    for (long lag = from; lag <= to; ++lag) {
        const double c = correlation(out, src, g, lag);
        if (c > best_c) best_c = c, best = lag;
    }
    return best;
}

TEST(CliDecode, GaplessRoundTripAlignsWithTheSource) {
    for (const gapless_case& g : gapless_cases) {
        const decoded_wav d = decode_to_wav(data_path(g.file), {"-f", "f64"});
        ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
        const std::vector<double> out = d.wav.samples();
        // Exactly the encoder's input length, and in line with it sample for sample.
        EXPECT_EQ(static_cast<long>(out.size()) / g.channels, g.length) << g.file;
        // The right length alone would not show a start cut too early and an end cut too late by
        // the same amount. Lag 0 must beat the 64 shifts on either side.
        EXPECT_EQ(best_lag(out, g, -64, 64), 0) << g.file;
        EXPECT_GT(correlation(out, source_signal(g), g, 0), g.min_correlation) << g.file;
    }
}

TEST(CliDecode, WithoutGaplessTheDecoderDelayShows) {
    // Everything decoded is kept: the signal then starts after the encoder's
    // delay (576, from the LAME tag) plus the decoder's own delay.
    for (const gapless_case& g : gapless_cases) {
        const decoded_wav d = decode_to_wav(data_path(g.file), {"-f", "f64", "--no-gapless"});
        ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
        const std::vector<double> out = d.wav.samples();
        EXPECT_EQ(static_cast<long>(out.size()) / g.channels, g.frames * g.spf) << g.file;
        // The expected lag is 1105. The search must reach beyond it, and 2 * spf does so even for
        // 576-sample frames, where it ends at 1152.
        EXPECT_EQ(best_lag(out, g, 0, 2 * g.spf), 576 + 529) << g.file;
    }
}

TEST(CliDecode, TagsNeverReachTheDecoder) {
    // ID3v2 full of sync-like bytes before, APE and ID3v1 after: the output must
    // be that of the bare stream.
    scratch_dir dir;
    const std::string bare = data_path("gapless_44k_stereo.mp3");
    bytes tagged = id3v2(3000, 4);
    append(tagged, read_bytes(bare));
    append(tagged, ape(700, true));
    append(tagged, id3v1());
    write_bytes(dir.path("tagged.mp3"), tagged);
    const decoded_wav plain = decode_to_wav(bare);
    const decoded_wav t = decode_to_wav(dir.path("tagged.mp3"));
    ASSERT_EQ(t.run.exit_code, 0) << t.run.err;
    EXPECT_EQ(t.wav.data, plain.wav.data);
    // The plain run's exit code is not checked, so this keeps two empty outputs from passing as
    // equal.
    EXPECT_FALSE(t.wav.data.empty());
}

// Layer III frames may keep part of their data in earlier frames, Layer II frames cannot. Where no
// frame depends on an earlier one in this way, both modes must give identical bytes.
TEST(CliDecode, FrameModeEqualsStreamModeWithoutReservoir) {
    for (const char* file : {"noreservoir_44k_mono.mp3", "tone_48k.mp2"}) {
        const decoded_wav s = decode_to_wav(data_path(file), {"--mode", "stream"});
        const decoded_wav f = decode_to_wav(data_path(file), {"--mode", "frame"});
        ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
        ASSERT_EQ(f.run.exit_code, 0) << f.run.err;
        EXPECT_FALSE(s.wav.data.empty());
        EXPECT_EQ(s.wav.data, f.wav.data) << file;
    }
}

TEST(CliDecode, ChannelCountChangeWidensMonoFrames) {
    // A stereo file followed by a mono one: two channels throughout, the mono
    // part copied to both, the stereo part as when decoded alone.
    scratch_dir dir;
    bytes joined = read_bytes(data_path("gapless_44k_stereo.mp3"));
    append(joined, read_bytes(data_path("noreservoir_44k_mono.mp3")));
    write_bytes(dir.path("joined.mp3"), joined);
    // Both runs use --no-gapless so that trimming cannot move the point where the mono part
    // begins.
    const decoded_wav j = decode_to_wav(dir.path("joined.mp3"), {"-f", "f64", "--no-gapless"});
    const decoded_wav s = decode_to_wav(data_path("gapless_44k_stereo.mp3"), {"-f", "f64", "--no-gapless"});
    ASSERT_EQ(j.run.exit_code, 0) << j.run.err;
    EXPECT_EQ(j.wav.channels, 2);
    const std::vector<double> js = j.wav.samples(), ss = s.wav.samples();
    // The mono part is 12 frames of 1152 samples, written to two channels: 27648 values more than
    // the stereo file alone.
    ASSERT_EQ(js.size(), ss.size() + 12 * 1152 * 2);
    EXPECT_TRUE(std::equal(ss.begin(), ss.end(), js.begin()));
    size_t differ = 0;
    double energy = 0;
    for (size_t i = ss.size(); i < js.size(); i += 2) {
        differ += js[i] != js[i + 1];
        energy += js[i] * js[i];
    }
    EXPECT_EQ(differ, 0u);
    // Two silent channels would also be equal, so the mono part must carry real signal.
    EXPECT_GT(energy, 1.0);
}

TEST(CliDecode, RateChangeStopsOrSkips) {
    scratch_dir dir;
    bytes joined = read_bytes(data_path("gapless_44k_stereo.mp3"));
    append(joined, read_bytes(data_path("tone_48k.mp2")));
    write_bytes(dir.path("joined.mp3"), joined);
    const decoded_wav alone = decode_to_wav(data_path("gapless_44k_stereo.mp3"), {"--no-gapless"});
    const decoded_wav stop = decode_to_wav(dir.path("joined.mp3"), {"--no-gapless"});
    // Stopping is reported through the exit code, yet the audio before the change is still written
    // and must match the first file decoded alone.
    EXPECT_EQ(stop.run.exit_code, 8);
    EXPECT_NE(stop.run.err.find("48000"), std::string::npos) << stop.run.err;
    EXPECT_EQ(stop.wav.sample_rate, 44100);
    EXPECT_EQ(stop.wav.data, alone.wav.data);
    // With skip, the 48 kHz frames are left out and the run counts as a success, with the same
    // audio as before.
    const decoded_wav skip = decode_to_wav(dir.path("joined.mp3"), {"--no-gapless", "--rate-change", "skip"});
    EXPECT_EQ(skip.run.exit_code, 0) << skip.run.err;
    EXPECT_EQ(skip.wav.data, alone.wav.data);
}

TEST(CliDecode, PipesInAndOut) {
    scratch_dir dir;
    const std::string in = data_path("gapless_44k_stereo.mp3");
    const decoded_wav file = decode_to_wav(in);
    // Standard input to standard output.
    const program_result piped = run_zebmp3({"decode", "-", "-o", "-", "-q"}, in);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    const auto w = parse_wav(std::vector<uint8_t>(piped.out.begin(), piped.out.end()));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->data, file.wav.data);
    // The RIFF size field does not count the 8 bytes of the chunk's own name and size.
    EXPECT_EQ(w->riff_size + 8, piped.out.size());  // sizes exact although not seekable
    // Standard input defaults to standard output.
    const program_result dflt = run_zebmp3({"decode", "-", "-q"}, in);
    EXPECT_EQ(dflt.exit_code, 0);
    EXPECT_EQ(dflt.out, piped.out);
}

TEST(CliDecode, DefaultOutputNameAndSummary) {
    scratch_dir dir;
    const std::string in = dir.path("song.mp3");
    // The input is copied because the default output lands beside it, song.mp3 giving song.wav.
    write_bytes(in, read_bytes(data_path("noreservoir_44k_mono.mp3")));
    const program_result r = run_zebmp3({"decode", in});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto w = parse_wav(read_bytes(dir.path("song.wav")));
    ASSERT_TRUE(w);
    // 12000 mono samples of 2 bytes each. The 12 frames hold 13824, so this also shows that
    // trimming is on by default.
    EXPECT_EQ(w->data.size(), 12000u * 2);
    EXPECT_NE(r.err.find("12 frames"), std::string::npos) << r.err;  // the summary line
    EXPECT_TRUE(run_zebmp3({"decode", in, "-q", "-y"}).err.empty());
}

TEST(CliDecode, ClippedSamplesAreCountedAndReported) {
    // This vector's output exceeds full scale in places.
    const std::string bit = vector_path("l3-si_huff.bit");
    if (bit.empty()) ZEB_MISSING_TEST_DATA("conformance vectors not found (set ZEB_MP3_VECTORS)");
    const decoded_wav f64 = decode_to_wav(bit, {"-f", "f64"});
    size_t over = 0;
    // Counts what 16-bit rounding would push out of range. nearbyint sends ties to even by
    // default: 32767.5 becomes 32768 and counts, while -32768.5 becomes -32768 and does not.
    for (double v : f64.wav.samples()) over += std::nearbyint(v * 32768) > 32767 || std::nearbyint(v * 32768) < -32768;
    const decoded_wav s16 = decode_to_wav(bit, {}, false);
    EXPECT_EQ(s16.run.exit_code, 0);
    // Without any clipped sample, the search for the count below would prove nothing.
    EXPECT_GT(over, 0u);
    // The leading space makes the whole number match, so a count of 12 is not found inside 112.
    EXPECT_NE(s16.run.err.find(std::string(" ") + std::to_string(over) + " samples clipped"), std::string::npos) << s16.run.err;
    // Float output keeps the peaks: nothing to report.
    EXPECT_EQ(decode_to_wav(bit, {"-f", "f32"}, false).run.err.find("clipped"), std::string::npos);
}

}  // namespace
