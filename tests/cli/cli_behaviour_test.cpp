// SPDX-License-Identifier: MIT
// zebmp3 as a converter is expected to behave: failures named with the
// system's reason and their own exit code, inputs that are only inputs, outputs
// that never collide however they are spelt, -j N as N at once, channels
// through the reader, text that stays text.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli/cli_run.h"
#include "host/host_test_util.h"
#include "zeb_mp3/mp3_reader.h"

namespace {

using namespace zeb_cli_test;
namespace fs = std::filesystem;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The program's exit codes and messages, case by case, each in a folder of the
// same inputs.
TEST(CliBehaviour, ExitCodeTable) {
    struct row {
        const char* what;
        std::string line;  // run in the folder; $Z is the program
        int code;
        const char* said;      // in the messages ("" for any)
        const char* not_said;  // never in them ("" for none)
        const char* made;      // a file that must exist afterwards ("" for none)
        const char* not_made;  // one that must not
    };
    const row rows[] = {
        {"full device", "\"$Z\" decode in.mp3 -o /dev/full", 7, "No space left on device", "holds no audio", "", ""},
        {"standard output on a full device", "\"$Z\" decode in.mp3 -o - >/dev/full", 7, "No space left on device",
         "holds no audio", "", ""},
        {"closed pipe", "{ \"$Z\" decode in.mp3 -o -; echo $? >rc; } | head -c 1000 >/dev/null; exit $(cat rc)", 7,
         "Broken pipe", "samples, not the", "", ""},
        {"an input named help", "\"$Z\" decode help -o h.wav -q", 0, "", "Usage", "h.wav", ""},
        {"an input named version", "\"$Z\" decode version -o v.wav -q", 0, "", "", "v.wav", ""},
        {"-- ends the options", "\"$Z\" decode -q -- -odd.mp3", 0, "", "", "-odd.wav", ""},
        {"--help as an option", "\"$Z\" decode in.mp3 --help >/dev/null", 0, "", "", "", "in.wav"},
        {"info refuses decode options", "\"$Z\" info -f s24 -y -o x in.mp3", 2, "-f (--format)", "", "", "x"},
        {"info refuses a cut", "\"$Z\" info --start 1 in.mp3", 2, "--start", "", "", ""},
        {"decode refuses --json", "\"$Z\" decode in.mp3 --json", 2, "--json", "", "", "in.wav"},
        {"unknown output extension", "\"$Z\" decode in.mp3 -o out.flac", 2, "'.flac'", "", "", "out.flac"},
        {"an .mp3 output", "\"$Z\" decode in.mp3 -o out.mp3", 2, "-F wav", "", "", "out.mp3"},
        {"-F wav forces WAV", "\"$Z\" decode in.mp3 -o forced.flac -F wav -q", 0, "", "", "forced.flac", ""},
        {"--raw forces raw", "\"$Z\" decode in.mp3 -o forced.bin --raw -q", 0, "", "", "forced.bin", ""},
        {"-j with its value attached", "\"$Z\" decode -j2 in.mp3 -o j.wav -q", 0, "", "", "j.wav", ""},
        {"-o with its value attached, flags run together", "\"$Z\" decode in.mp3 -yqoa.wav", 0, "", "", "a.wav", ""},
        {"--jobs=N", "\"$Z\" decode --jobs=3 in.mp3 -o k.wav -q", 0, "", "", "k.wav", ""},
        {"--channels out of range", "\"$Z\" decode in.mp3 --channels 3", 2, "--channels", "", "", "in.wav"},
        {"-j without a number", "\"$Z\" decode -jx in.mp3", 2, "-j", "", "", "in.wav"},
        {"start past the end", "\"$Z\" decode in.mp3 --start 100 -o s.wav", 0, "past the end", "", "s.wav", ""},
        {"start past the end, strict", "\"$Z\" decode in.mp3 --start 100 --strict -o s2.wav", 9, "past the end", "", "",
         "s2.wav"},
        {"a file as the first word", "\"$Z\" in.mp3", 2, "did you mean 'zebmp3 decode in.mp3'", "", "", "in.wav"},
        {"an unknown first word", "\"$Z\" play", 2, "unknown command 'play'", "did you mean", "", ""},
        {"truncated last frame", "\"$Z\" decode cut.mp3 -o t.wav", 0, "then silence for that frame's length",
         "everything before it was written", "t.wav", ""},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        const bytes demo = read_bytes(sample_path("demo.mp3"));
        for (const char* name : {"in.mp3", "help", "version", "-odd.mp3"}) write_bytes(dir.path(name), demo);
        write_bytes(dir.path("cut.mp3"), bytes(demo.begin(), demo.end() - 150));
        const program_result res = run_shell("cd " + quote(dir.path("")) + " && " + r.line);
        EXPECT_EQ(res.exit_code, r.code) << r.what << ": " << res.err;
        if (*r.said) {
            EXPECT_TRUE(contains(res.err, r.said)) << r.what << ": " << res.err;
        }
        if (*r.not_said) {
            EXPECT_FALSE(contains(res.err, r.not_said)) << r.what << ": " << res.err;
        }
        if (*r.made) {
            EXPECT_TRUE(fs::exists(dir.path(r.made))) << r.what;
        }
        if (*r.not_made) {
            EXPECT_FALSE(fs::exists(dir.path(r.not_made))) << r.what;
        }
        if (r.code == 2) {
            EXPECT_TRUE(contains(res.err, "zebmp3 --help")) << r.what;
        }
    }
}

// Outputs are compared with each other and with every input by the file they
// name, before any job starts: a batch that would write one file twice, or
// replace one of its inputs, is refused as a whole and names both.
TEST(CliBehaviour, BatchOutputsCollideByFileNotBySpelling) {
    scratch_dir dir;
    const bytes mp3 = read_bytes(sample_path("demo.mp3"));
    const bytes mp2 = read_bytes(data_path("tone_48k.mp2"));
    fs::create_directory(dir.path("e2"));
    write_bytes(dir.path("e2/s.mp3"), mp3);
    write_bytes(dir.path("e2/s.mp2"), mp2);
    fs::create_directory_symlink(".", dir.path("e2/self"));
    const std::string cd = "cd " + quote(dir.path("")) + " && ";
    struct row {
        const char* what;
        std::string args;
        bool wav_is_input;  // e2/s.wav exists beforehand, an MP2 stream
    };
    const row rows[] = {
        {"relative and absolute", "e2/s.mp3 \"$PWD/e2/s.mp2\"", false},
        {"through a symlink to the folder", "e2/s.mp3 e2/self/s.mp2", false},
        {"through .. ", "e2/s.mp3 e2/../e2/s.mp2", false},
        {"an output that is a later input", "e2/s.mp3 \"$PWD/e2/s.wav\"", true},
        {"an output that is an earlier input", "e2/self/s.wav e2/s.mp3", true},
        {"with -d", "-d e2/self e2/s.mp3 e2/s.mp2", false},
    };
    for (const row& r : rows) {
        fs::remove(dir.path("e2/s.wav"));
        if (r.wav_is_input) write_bytes(dir.path("e2/s.wav"), mp2);
        const program_result res = run_shell(cd + "\"$Z\" decode -y " + r.args);
        EXPECT_EQ(res.exit_code, 2) << r.what << ": " << res.err;
        EXPECT_TRUE(contains(res.err, "nothing was written")) << r.what << ": " << res.err;
        EXPECT_EQ(fs::exists(dir.path("e2/s.wav")), r.wav_is_input) << r.what;
        if (r.wav_is_input) {
            EXPECT_EQ(read_bytes(dir.path("e2/s.wav")), mp2) << r.what;
        }
        EXPECT_EQ(read_bytes(dir.path("e2/s.mp3")), mp3);
        EXPECT_EQ(read_bytes(dir.path("e2/s.mp2")), mp2);
    }
    // Different files in one folder, and the same name in different folders, are fine.
    fs::remove(dir.path("e2/s.wav"));
    fs::create_directory(dir.path("other"));
    write_bytes(dir.path("other/s.mp2"), mp2);
    const program_result ok = run_shell(cd + "\"$Z\" decode -q e2/s.mp3 other/s.mp2");
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_TRUE(parse_wav(read_bytes(dir.path("e2/s.wav"))));
    EXPECT_TRUE(parse_wav(read_bytes(dir.path("other/s.wav"))));
}

// The batch total counts the audio of the files that succeeded only; one job
// is "1 job".
TEST(CliBehaviour, BatchTotalCountsSucceededFilesOnly) {
    scratch_dir dir;
    write_bytes(dir.path("good.mp3"), read_bytes(sample_path("demo.mp3")));  // 4.0 s
    bytes two_rates = read_bytes(data_path("gapless_44k_stereo.mp3"));
    append(two_rates, read_bytes(data_path("tone_48k.mp2")));
    write_bytes(dir.path("rates.mp3"), two_rates);  // exit 8 after 0.68 s written
    const program_result r = run_zebmp3({"decode", "-j", "1", dir.path("good.mp3"), dir.path("rates.mp3")});
    EXPECT_EQ(r.exit_code, 8) << r.err;
    EXPECT_TRUE(contains(r.err, "2 files, 1 ok, 1 failed; 4.0 s of audio")) << r.err;
    EXPECT_TRUE(contains(r.err, "(1 job)")) << r.err;
}

// -j N decodes N files at once: with two jobs, the second input is read while
// the first is still waiting for its bytes. Both inputs are FIFOs; the test
// feeds the second first and gives up after a while if nobody reads it.
TEST(CliBehaviour, JobsRunThatManyAtOnce) {
    scratch_dir dir;
    const bytes demo = read_bytes(sample_path("demo.mp3"));
    ASSERT_EQ(mkfifo(dir.path("a.mp3").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.path("b.mp3").c_str(), 0600), 0);
    fs::create_directory(dir.path("out"));
    const int pid = spawn_zebmp3({"decode", "-j", "2", "-q", "-d", dir.path("out"), dir.path("a.mp3"), dir.path("b.mp3")},
                                 -1, -1);
    auto feed = [&](const std::string& fifo) {
        int fd = -1;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fd < 0 && std::chrono::steady_clock::now() < give_up) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO until a reader opens it
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return false;
        fcntl(fd, F_SETFL, 0);
        for (size_t at = 0; at < demo.size();) {
            const ssize_t n = ::write(fd, demo.data() + at, demo.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
        return true;
    };
    const bool second_read_first = feed(dir.path("b.mp3"));
    EXPECT_TRUE(second_read_first) << "the second input was not opened while the first waited";
    EXPECT_TRUE(feed(dir.path("a.mp3")));
    if (!second_read_first) {
        // Unblock the first job's open, then let the second start.
        feed(dir.path("b.mp3"));
    }
    EXPECT_EQ(wait_zebmp3(pid), 0);
    EXPECT_TRUE(parse_wav(read_bytes(dir.path("out/a.wav"))));
    EXPECT_TRUE(parse_wav(read_bytes(dir.path("out/b.wav"))));
}

// --channels 1 (and --mono) is the reader's mono timeline; --channels 2 widens
// a mono stream the reader's way.
TEST(CliBehaviour, ChannelsAreTheReadersOutput) {
    scratch_dir dir;
    struct row {
        const char* file;
        std::vector<std::string> option;
        int channels;
    };
    const row rows[] = {
        {"gapless_44k_stereo.mp3", {"--channels", "1"}, 1},
        {"gapless_44k_stereo.mp3", {"--mono"}, 1},
        {"mpeg25_11k_stereo.mp3", {"--channels=1"}, 1},
        {"gapless_22k_mono.mp3", {"--channels", "2"}, 2},
    };
    for (const row& r : rows) {
        const std::string in = data_path(r.file);
        mp3_reader_options o = MP3_READER_OPTIONS_INIT;
        o.channels = r.channels;
        int e = 0;
        mp3_reader* rd = mp3_reader_open_file(in.c_str(), &o, &e);
        ASSERT_NE(rd, nullptr) << r.file;
        std::vector<double> want, buf(4096 * 2);
        int64_t n;
        while ((n = mp3_reader_read(rd, buf.data(), 4096, MP3_READER_F64)) > 0) {
            want.insert(want.end(), buf.begin(), buf.begin() + n * r.channels);
        }
        mp3_reader_close(rd);
        std::vector<std::string> args = {"decode", in, "-f", "f64", "-q", "-y", "-o", dir.path("out.wav")};
        args.insert(args.end(), r.option.begin(), r.option.end());
        const program_result res = run_zebmp3(args);
        ASSERT_EQ(res.exit_code, 0) << r.file << ": " << res.err;
        const auto w = parse_wav(read_bytes(dir.path("out.wav")));
        ASSERT_TRUE(w) << r.file;
        EXPECT_EQ(w->channels, r.channels) << r.file;
        const std::vector<double> got = w->samples();
        ASSERT_EQ(got.size(), want.size()) << r.file;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << r.file;
    }
}

// Whether every byte sequence is valid UTF-8 (no overlong forms or surrogates).
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        const auto d = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)) {
            return false;
        }
        i += n;
    }
    return true;
}

// info --json writes valid JSON strings for any name: valid UTF-8 kept,
// invalid bytes as \udcXX, control characters as \u00XX.
TEST(CliBehaviour, JsonNamesAreValidText) {
    scratch_dir dir;
    const std::string name = "b\xff" "ad\x1b[31m\xc3\xa9\xed\xa0\x80.mp3";
    write_bytes(dir.path(name), read_bytes(sample_path("demo.mp3")));
    for (const std::string& in : {dir.path(name), dir.path("missing\xfe.mp3")}) {
        const program_result r = run_zebmp3({"info", "--json", in});
        EXPECT_TRUE(valid_utf8(r.out)) << r.out;
        EXPECT_TRUE(contains(r.out, "\\udc")) << r.out;
    }
    const program_result r = run_zebmp3({"info", "--json", dir.path(name)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "b\\udcffad\\u001b[31m\xc3\xa9\\udced\\udca0\\udc80.mp3\"")) << r.out;
}

}  // namespace

namespace {

using namespace zeb_cli_test;

// -v: the stream information before decoding, then a line per damaged frame
// with its byte offset, before the summary.
TEST(CliBehaviour, VerboseNamesEachDamagedFrame) {
    scratch_dir dir;
    const bytes good = read_bytes(data_path("noreservoir_44k_mono.mp3"));
    bytes mixed = good;
    append(mixed, frames(0xFFFB9064, 2, 0xFF));
    append(mixed, good);
    write_bytes(dir.path("mixed.mp3"), mixed);
    const program_result r = run_zebmp3({"decode", dir.path("mixed.mp3"), "-o", dir.path("out.wav"), "-v"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t info = r.err.find("format: MPEG-1 Layer III");
    const size_t first = r.err.find("damaged frame at byte " + std::to_string(good.size()) + " (rejected by the decoder)");
    const size_t second = r.err.find("damaged frame at byte " + std::to_string(good.size() + 417) + " ");
    const size_t summary = r.err.find(" frames, ");
    ASSERT_NE(info, std::string::npos) << r.err;
    ASSERT_NE(first, std::string::npos) << r.err;
    ASSERT_NE(second, std::string::npos) << r.err;
    EXPECT_LT(info, first);
    EXPECT_LT(second, summary);
    EXPECT_EQ(run_zebmp3({"decode", dir.path("mixed.mp3"), "-o", dir.path("out.wav"), "-y", "-v", "-q"}).err, "");
}

}  // namespace

namespace {

using namespace zeb_cli_test;

// A mono stream in which one frame's mode field is damaged to say joint stereo
// stays mono, that frame a damaged one (the reader's channel rule), wherever
// the frame is.
TEST(CliBehaviour, OneDamagedModeFieldKeepsAMonoStreamMono) {
    scratch_dir dir;
    const bytes mono = read_bytes(data_path("noreservoir_44k_mono.mp3"));
    ASSERT_GT(mono.size(), 4u);
    std::vector<size_t> headers;
    for (size_t i = 0; i + 4 <= mono.size(); ++i) {
        if (mono[i] == mono[0] && mono[i + 1] == mono[1] && (mono[i + 2] & 0xF0) == (mono[2] & 0xF0) &&
            (mono[i + 3] >> 6) == 3) {
            headers.push_back(i);
        }
    }
    ASSERT_GE(headers.size(), 10u);
    for (const size_t at : {headers[0], headers[1], headers[headers.size() / 2], headers.back()}) {
        bytes damaged = mono;
        damaged[at + 3] = uint8_t((damaged[at + 3] & 0x3F) | 0x40);  // mono -> joint stereo
        write_bytes(dir.path("in.mp3"), damaged);
        const program_result r = run_zebmp3({"decode", dir.path("in.mp3"), "-o", dir.path("out.wav"), "-y"});
        EXPECT_EQ(r.exit_code, 0) << at << ": " << r.err;
        const auto w = parse_wav(read_bytes(dir.path("out.wav")));
        ASSERT_TRUE(w) << at;
        EXPECT_EQ(w->channels, 1) << "mode field damaged at byte " << at << ": " << r.err;
    }
}

}  // namespace
