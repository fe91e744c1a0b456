// SPDX-License-Identifier: MIT
// Every failure of `zebmp3` has its own exit code and a message, and never
// leaves an empty or partial WAV behind as if it had succeeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "cli/cli_run.h"
#include "host/host_test_util.h"

namespace {

using namespace zeb_cli_test;

// Runs the zebmp3 program on good, damaged and unusable inputs and checks its exit code, its
// messages and the WAV it leaves. The inputs are built in a scratch directory from known samples,
// synthetic frames, text and seeded noise. The first test is a table whose rows mostly share one
// output path, so that path is cleared before a row runs. The second compares the PCM of a cut
// stream with that of the whole one, then checks the length when rejected frames sit between good
// ones, both with and without --strict. The last covers help, version and a call without
// arguments.
TEST(CliErrors, EachCaseHasItsExitCode) {
    scratch_dir dir;
    const std::string good = data_path("gapless_44k_stereo.mp3");
    const bytes audio = read_bytes(good);

    write_bytes(dir.path("text.mp3"), bytes(5000, 'x'));
    bytes noise(20000);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    write_bytes(dir.path("noise.mp3"), noise);
    // This WAV is itself the input of two rows below. If it were missing they would meet code 3, a
    // missing input, instead of 4, so a failure here ends the test.
    ASSERT_EQ(run_zebmp3({"decode", good, "-o", dir.path("a.wav"), "-q"}).exit_code, 0);
    bytes free_format;
    for (int i = 0; i < 6; ++i) {
        bytes f(480, 0x22);
        // The zero third byte holds bit rate index 0, which is free format: the header gives no
        // frame size, and it has to follow from the 480-byte spacing of the headers.
        f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x00, f[3] = 0x64;
        append(free_format, f);
    }
    write_bytes(dir.path("free.mp3"), free_format);
    // At 128 kbit/s and 44.1 kHz a frame has about 418 bytes, so losing 200 cuts into the last one
    // and leaves those before it whole.
    bytes cut(audio.begin(), audio.end() - 200);
    write_bytes(dir.path("cut.mp3"), cut);
    write_bytes(dir.path("garbage_frames.mp3"), frames(0xFFFB9064, 10, 0xFF));
    write_bytes(dir.path("empty.mp3"), {});
    std::filesystem::create_directory(dir.path("adir"));

    struct row {
        const char* what;
        std::vector<std::string> args;
        int code;
        bool output_kept;  // the output file exists afterwards
    };
    const std::string out = dir.path("out.wav");
    const row rows[] = {
        {"missing input", {"decode", dir.path("nope.mp3"), "-o", out}, 3, false},
        {"input is a directory", {"decode", dir.path("adir"), "-o", out}, 3, false},
        {"empty input", {"decode", dir.path("empty.mp3"), "-o", out}, 4, false},
        {"no MPEG audio", {"decode", dir.path("text.mp3"), "-o", out}, 4, false},
        {"random bytes", {"decode", dir.path("noise.mp3"), "-o", out}, 4, false},
        {"a WAV file", {"decode", dir.path("a.wav"), "-o", out}, 4, false},
        {"info: a WAV file", {"info", dir.path("a.wav")}, 4, false},
        {"free-format frames, none decodable", {"decode", dir.path("free.mp3"), "-o", out}, 9, false},
        {"truncated last frame: a warning", {"decode", dir.path("cut.mp3"), "-o", out}, 0, true},
        {"truncated last frame, strict", {"decode", dir.path("cut.mp3"), "-o", out, "--strict"}, 6, true},
        {"unwritable output", {"decode", good, "-o", dir.path("no/such/dir/out.wav")}, 7, false},
        {"output is a directory", {"decode", good, "-o", dir.path("adir")}, 7, false},
        {"no frame decodable", {"decode", dir.path("garbage_frames.mp3"), "-o", out}, 9, false},
        {"unknown option", {"decode", good, "--bogus"}, 2, false},
        {"unknown format", {"decode", good, "-f", "s8"}, 2, false},
        {"no input", {"decode"}, 2, false},
        {"unknown command", {"play", good}, 2, false},
        {"info: missing input", {"info", dir.path("nope.mp3")}, 3, false},
        {"info: no MPEG audio", {"info", dir.path("text.mp3")}, 4, false},
    };
    for (const row& r : rows) {
        // The truncated rows leave a WAV behind. Without this the next row would find it, and the
        // existence check would say nothing about that row's own run.
        std::filesystem::remove(out);
        const program_result res = run_zebmp3(r.args);
        EXPECT_EQ(res.exit_code, r.code) << r.what << ": " << res.err;
        // This holds for the row that exits 0 as well, since its warning goes to standard error.
        EXPECT_FALSE(res.err.empty()) << r.what << ": a message is expected";
        EXPECT_EQ(std::filesystem::exists(out), r.output_kept) << r.what;
    }
}

// Damage is a warning that names it, and exit 0; --strict makes it exit 6
// with the same output. The truncated frame's time is silence.
TEST(CliErrors, DamageWarnsOrFailsWithStrict) {
    scratch_dir dir;
    const bytes whole = read_bytes(data_path("noreservoir_44k_mono.mp3"));
    bytes audio = whole;
    audio.resize(audio.size() - 100);  // into the last of 12 frames
    write_bytes(dir.path("cut.mp3"), audio);
    // The reference decode. With --no-gapless the output is whole frames of 1152 samples, so the
    // byte offsets below follow from frame counts.
    const auto full = run_zebmp3({"decode", data_path("noreservoir_44k_mono.mp3"), "-o", dir.path("full.wav"),
                                  "--no-gapless", "-q"});
    ASSERT_EQ(full.exit_code, 0);
    const auto w_full = parse_wav(read_bytes(dir.path("full.wav")));
    ASSERT_TRUE(w_full);
    for (const bool strict : {false, true}) {
        // From the second pass on, out.wav is already there, hence -y.
        std::vector<std::string> args = {"decode", dir.path("cut.mp3"), "-o", dir.path("out.wav"), "--no-gapless", "-y"};
        if (strict) args.push_back("--strict");
        const program_result r = run_zebmp3(args);
        EXPECT_EQ(r.exit_code, strict ? 6 : 0) << r.err;
        EXPECT_NE(r.err.find("last frame"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(strict ? "error" : "warning"), std::string::npos) << r.err;
        const auto w = parse_wav(read_bytes(dir.path("out.wav")));
        ASSERT_TRUE(w);
        // Mono 16-bit samples: 12 x 1152 x 2 = 27648 bytes, as if the last frame were whole. The
        // check is fatal because the comparisons below split this data at byte 25344.
        ASSERT_EQ(w->data.size(), 12u * 1152 * 2);
        const size_t good = 11u * 1152 * 2;
        EXPECT_TRUE(std::equal(w->data.begin(), w->data.begin() + good, w_full->data.begin()));
        EXPECT_TRUE(std::all_of(w->data.begin() + good, w->data.end(), [](uint8_t b) { return b == 0; }));
    }
    // Frames the decoder rejects, between good ones: counted, silence of their length.
    bytes mixed = whole;
    // 12 good frames, 2 rejected and 12 good again give the 26 frames expected below: 26 x 1152
    // samples x 2 channels x 2 bytes = 119808 bytes.
    append(mixed, frames(0xFFFB9064, 2, 0xFF));
    append(mixed, whole);
    write_bytes(dir.path("mixed.mp3"), mixed);
    for (const bool strict : {false, true}) {
        std::vector<std::string> args = {"decode", dir.path("mixed.mp3"), "-o", dir.path("out.wav"), "--no-gapless", "-y"};
        if (strict) args.push_back("--strict");
        const program_result r = run_zebmp3(args);
        EXPECT_EQ(r.exit_code, strict ? 6 : 0) << r.err;
        EXPECT_NE(r.err.find("2 damaged frames"), std::string::npos) << r.err;
        const auto w = parse_wav(read_bytes(dir.path("out.wav")));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->data.size(), 26u * 1152 * 2 * 2);  // two channels: the rejected frames are stereo
    }
}

TEST(CliErrors, HelpAndVersion) {
    for (const char* a : {"--help", "-h", "--version"}) {
        const program_result r = run_zebmp3({a});
        EXPECT_EQ(r.exit_code, 0) << a;
        EXPECT_FALSE(r.out.empty()) << a;
    }
    // No arguments at all is a usage error, unlike a request for help.
    EXPECT_EQ(run_zebmp3({}).exit_code, 2);
}

}  // namespace
