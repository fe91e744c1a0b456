// SPDX-License-Identifier: MIT
// Several inputs in one run (-j, -d), existing outputs refused unless -y, the
// output format from the name, and cutting exact to the sample.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cli/cli_run.h"
#include "host/host_test_util.h"

namespace {

using namespace zeb_cli_test;
namespace fs = std::filesystem;

const char* const batch_files[] = {"gapless_44k_stereo.mp3", "gapless_22k_mono.mp3", "mpeg25_8k_mono.mp3",
                                   "mpeg25_11k_stereo.mp3", "noreservoir_44k_mono.mp3", "tone_48k.mp2",
                                   "free_44k_stereo.mp3", "free_32k_mono.mp2", "free_48k_stereo.mp2"};

std::string stem(const std::string& name) { return name.substr(0, name.find_last_of('.')); }

// -j N gives the bytes of decoding the files one by one; one summary line per
// file and a total; the exit code is the highest of the files'.
TEST(CliBatch, ParallelEqualsOneByOne) {
    scratch_dir dir;
    fs::create_directory(dir.path("one"));
    fs::create_directory(dir.path("all"));
    std::vector<std::string> args = {"decode", "-j", "4", "-d", dir.path("all"), "-f", "s24"};
    for (const char* f : batch_files) {
        const program_result r = run_zebmp3({"decode", data_path(f), "-o", dir.path("one/" + stem(f) + ".wav"),
                                             "-f", "s24", "-q"});
        ASSERT_EQ(r.exit_code, 0) << f << ": " << r.err;
        args.push_back(data_path(f));
    }
    write_bytes(dir.path("text.mp3"), bytes(4000, 'x'));
    args.push_back(dir.path("text.mp3"));
    const program_result all = run_zebmp3(args);
    EXPECT_EQ(all.exit_code, 4) << all.err;
    for (const char* f : batch_files) {
        const bytes got = read_bytes(dir.path("all/" + stem(f) + ".wav"));
        EXPECT_FALSE(got.empty()) << f;
        EXPECT_EQ(got, read_bytes(dir.path("one/" + stem(f) + ".wav"))) << f;
        EXPECT_NE(all.err.find(data_path(f) + ": "), std::string::npos) << f;  // its summary line
    }
    EXPECT_FALSE(fs::exists(dir.path("all/text.wav")));
    EXPECT_NE(all.err.find("no MPEG audio"), std::string::npos) << all.err;
    EXPECT_NE(all.err.find("10 files, 9 ok, 1 failed"), std::string::npos) << all.err;
    // Several inputs to one -o, or two inputs to one output name, are refused.
    EXPECT_EQ(run_zebmp3({"decode", data_path(batch_files[0]), data_path(batch_files[1]), "-o", "x.wav"}).exit_code, 2);
    EXPECT_EQ(run_zebmp3({"decode", data_path(batch_files[0]), data_path(batch_files[0]), "-d", dir.path("all")}).exit_code, 2);
}

// An existing output is not replaced without -y, and the message names it; in
// a batch the other files are still written.
TEST(CliBatch, ExistingOutputsAreRefusedUnlessOverwrite) {
    scratch_dir dir;
    const std::string in = dir.path("song.mp3");
    write_bytes(in, read_bytes(data_path("noreservoir_44k_mono.mp3")));
    const bytes old = {'o', 'l', 'd'};
    write_bytes(dir.path("song.wav"), old);
    const program_result refused = run_zebmp3({"decode", in});
    EXPECT_EQ(refused.exit_code, 7);
    EXPECT_NE(refused.err.find(std::string("'").append(dir.path("song.wav")).append("' exists")), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("-y"), std::string::npos) << refused.err;
    EXPECT_EQ(read_bytes(dir.path("song.wav")), old);

    write_bytes(dir.path("other.mp3"), read_bytes(data_path("tone_48k.mp2")));
    const program_result batch = run_zebmp3({"decode", in, dir.path("other.mp3"), "-q"});
    EXPECT_EQ(batch.exit_code, 7);
    EXPECT_EQ(read_bytes(dir.path("song.wav")), old);
    EXPECT_TRUE(parse_wav(read_bytes(dir.path("other.wav"))));

    for (const char* flag : {"-y", "--overwrite"}) {
        write_bytes(dir.path("song.wav"), old);
        EXPECT_EQ(run_zebmp3({"decode", in, flag, "-q"}).exit_code, 0) << flag;
        EXPECT_TRUE(parse_wav(read_bytes(dir.path("song.wav")))) << flag;
    }
    // Devices are no files to protect.
    EXPECT_EQ(run_zebmp3({"decode", in, "-o", "/dev/null", "-q"}).exit_code, 0);
}

// -o x.raw writes the WAV's sample bytes without a header, in any -f format.
TEST(CliBatch, RawOutputByName) {
    scratch_dir dir;
    const std::string in = data_path("gapless_22k_mono.mp3");
    for (const char* f : {"s16", "f32"}) {
        ASSERT_EQ(run_zebmp3({"decode", in, "-f", f, "-o", dir.path("x.wav"), "-q", "-y"}).exit_code, 0);
        ASSERT_EQ(run_zebmp3({"decode", in, "-f", f, "-o", dir.path("x.raw"), "-q", "-y"}).exit_code, 0);
        const auto w = parse_wav(read_bytes(dir.path("x.wav")));
        ASSERT_TRUE(w);
        EXPECT_EQ(read_bytes(dir.path("x.raw")), w->data) << f;
    }
}

// --start, --end and --length, in seconds or samples, give exactly the samples
// of a full decode between those positions, from a file and from a pipe.
TEST(CliBatch, CuttingIsExactToTheSample) {
    scratch_dir dir;
    const std::string in = data_path("gapless_44k_stereo.mp3");  // 30011 samples at 44100 Hz
    ASSERT_EQ(run_zebmp3({"decode", in, "-f", "f64", "-o", dir.path("full.wav"), "-q"}).exit_code, 0);
    const auto full = parse_wav(read_bytes(dir.path("full.wav")));
    ASSERT_TRUE(full);
    const std::vector<double> all = full->samples();
    const long total = static_cast<long>(all.size() / 2);
    ASSERT_EQ(total, 30011);
    struct row {
        std::vector<std::string> cut;
        long from, to;
    };
    const row rows[] = {
        {{"--start", "1000s", "--end", "5000s"}, 1000, 5000},
        {{"--start", "0.5", "--length", "0.25"}, 22050, 33075 > total ? total : 33075},
        {{"--start", "0.1", "--length", "1234s"}, 4410, 4410 + 1234},
        {{"--end", "0.2"}, 0, 8820},
        {{"--start", "29000s"}, 29000, total},
        {{"--start", "1151s", "--end", "1153s"}, 1151, 1153},
        {{"--start", "40000s"}, total, total},
        {{"--start", "100s", "--end", "100s"}, 100, 100},
    };
    for (const bool pipe : {false, true}) {
        for (const row& r : rows) {
            std::vector<std::string> args = {"decode", pipe ? "-" : in, "-f", "f64", "-o", dir.path("cut.wav"), "-q", "-y"};
            args.insert(args.end(), r.cut.begin(), r.cut.end());
            const program_result res = run_zebmp3(args, pipe ? in : "");
            ASSERT_EQ(res.exit_code, 0) << r.cut[1] << (pipe ? " (pipe)" : "") << ": " << res.err;
            const auto w = parse_wav(read_bytes(dir.path("cut.wav")));
            ASSERT_TRUE(w);
            const std::vector<double> got = w->samples();
            const std::vector<double> want(all.begin() + 2 * r.from, all.begin() + 2 * r.to);
            EXPECT_EQ(got.size(), want.size()) << r.cut[1] << (pipe ? " (pipe)" : "");
            EXPECT_TRUE(got == want) << r.cut[1] << (pipe ? " (pipe)" : "");
        }
    }
    // Malformed positions and contradictions are usage errors.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--start", "-1"}, {"--start", "1.5x"}, {"--end", "s"}, {"--start", "5000s", "--end", "100s"},
             {"--end", "1", "--length", "1"}}) {
        std::vector<std::string> args = {"decode", in, "-o", dir.path("bad.wav"), "-q"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(run_zebmp3(args).exit_code, 2) << bad[1];
        EXPECT_FALSE(fs::exists(dir.path("bad.wav"))) << bad[1];
    }
}

}  // namespace
