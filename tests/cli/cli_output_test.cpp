// SPDX-License-Identifier: MIT
// `zebmp3 decode` never destroys what it did not create: the input is refused as
// the output however it is named, failures leave devices, FIFOs, symlinks and
// existing files as they were, blocks written in the background keep their
// order, and running out of memory is a clean exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#if defined(__linux__)
#include <sched.h>
#endif
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/cli_run.h"
#include "host/host_test_util.h"
#include "output_file.h"

namespace {

using namespace zeb_cli_test;
namespace fs = std::filesystem;

std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Frames that scan as audio but that the decoder rejects (exit 9, after the
// output was opened and written).
bytes undecodable() { return frames(0xFFFB9064, 10, 0xFF); }

// However the output names the input, it is refused before anything is written,
// for decodable and undecodable inputs alike, and the input keeps its bytes.
TEST(CliOutput, OutputThatIsTheInputIsRefused) {
    for (const bool good : {true, false}) {
        scratch_dir dir;
        const bytes input = good ? read_bytes(data_path("noreservoir_44k_mono.mp3")) : undecodable();
        ASSERT_FALSE(input.empty());
        write_bytes(dir.path("in.mp3"), input);
        fs::create_hard_link(dir.path("in.mp3"), dir.path("hard.mp3"));
        fs::create_symlink("in.mp3", dir.path("sym.mp3"));
        fs::create_directory(dir.path("sub"));
        fs::create_symlink("../in.mp3", dir.path("sub/up.mp3"));
        const std::string d = quote(dir.path(""));
        struct row {
            const char* what;
            std::string line;
        };
        // -F wav: a WAV under the .mp3 name, which the extension alone would refuse.
        const row rows[] = {
            {"./input", "cd " + d + " && \"$Z\" decode -F wav in.mp3 -o ./in.mp3"},
            {"same path", "cd " + d + " && \"$Z\" decode -F wav in.mp3 -o in.mp3"},
            {"path through a folder", "cd " + d + " && \"$Z\" decode -F wav in.mp3 -o sub/../in.mp3"},
            {"hard link", "cd " + d + " && \"$Z\" decode -F wav in.mp3 -o hard.mp3"},
            {"symlink", "cd " + d + " && \"$Z\" decode -F wav in.mp3 -o sym.mp3"},
            {"symlink in another folder", "cd " + d + " && \"$Z\" decode -F wav in.mp3 -o sub/up.mp3"},
            {"input through a symlink", "cd " + d + " && \"$Z\" decode -F wav sym.mp3 -o in.mp3"},
            {"standard input is the output", "cd " + d + " && \"$Z\" decode -F wav - -o in.mp3 < in.mp3"},
            {"standard output is the input", "cd " + d + " && \"$Z\" decode -F wav in.mp3 -o - >> in.mp3"},
        };
        const std::set<std::string> before = listing(dir.path(""));
        for (const row& r : rows) {
            const program_result res = run_shell(r.line);
            EXPECT_EQ(res.exit_code, 7) << r.what << (good ? "" : " (undecodable)") << ": " << res.err;
            EXPECT_NE(res.err.find("is the input file"), std::string::npos) << r.what << ": " << res.err;
            EXPECT_EQ(read_bytes(dir.path("in.mp3")), input) << r.what;
            EXPECT_EQ(listing(dir.path("")), before) << r.what;
            EXPECT_TRUE(fs::is_symlink(dir.path("sym.mp3"))) << r.what;
        }
    }
}

// On failure (nothing decodable, after the output was opened and written) the
// output path is left exactly as it was, whatever it is; no temporary file stays.
TEST(CliOutput, FailureLeavesTheOutputPathAsItWas) {
    scratch_dir dir;
    write_bytes(dir.path("bad.mp3"), undecodable());
    const bytes old = {'o', 'l', 'd'};
    write_bytes(dir.path("existing.wav"), old);
    write_bytes(dir.path("target.wav"), old);
    fs::create_symlink("target.wav", dir.path("link.wav"));
    fs::create_symlink("/dev/null", dir.path("null"));
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
    const std::set<std::string> before = listing(dir.path(""));
    const std::string d = quote(dir.path(""));
    struct row {
        const char* what;
        std::string line;
    };
    const row rows[] = {
        {"existing file", "cd " + d + " && \"$Z\" decode bad.mp3 -y -o existing.wav"},
        {"symlink to a file", "cd " + d + " && \"$Z\" decode bad.mp3 -y -o link.wav"},
        {"symlink to a device", "cd " + d + " && \"$Z\" decode bad.mp3 -o null"},
        {"FIFO", "cd " + d + " && { cat fifo >/dev/null & \"$Z\" decode bad.mp3 -o fifo; rc=$?; wait; exit $rc; }"},
        {"descriptor", "cd " + d + " && \"$Z\" decode bad.mp3 -o /dev/stdout | cat >/dev/null"},
        {"new file", "cd " + d + " && \"$Z\" decode bad.mp3 -o new.wav"},
    };
    for (const row& r : rows) {
        const program_result res = run_shell(r.line);
        if (std::string(r.what) != "descriptor") {
            EXPECT_EQ(res.exit_code, 9) << r.what << ": " << res.err;
        }
        EXPECT_NE(res.err.find("could be decoded"), std::string::npos) << r.what << ": " << res.err;
        EXPECT_EQ(listing(dir.path("")), before) << r.what;
    }
    EXPECT_EQ(read_bytes(dir.path("existing.wav")), old);
    EXPECT_EQ(read_bytes(dir.path("target.wav")), old);
    EXPECT_TRUE(fs::is_symlink(dir.path("link.wav")));
    EXPECT_TRUE(fs::is_fifo(dir.path("fifo")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// On success the output replaces a file where it really is: a symlink stays a
// symlink, the replaced file keeps its mode, and a FIFO gets the same bytes.
TEST(CliOutput, SuccessWritesThroughLinksAndFifos) {
    scratch_dir dir;
    const std::string in = data_path("noreservoir_44k_mono.mp3");
    ASSERT_EQ(run_zebmp3({"decode", in, "-o", dir.path("plain.wav"), "-q"}).exit_code, 0);
    const bytes wav = read_bytes(dir.path("plain.wav"));
    ASSERT_FALSE(wav.empty());

    write_bytes(dir.path("target.wav"), {'o', 'l', 'd'});
    ASSERT_EQ(chmod(dir.path("target.wav").c_str(), 0640), 0);
    fs::create_symlink("target.wav", dir.path("link.wav"));
    ASSERT_EQ(run_zebmp3({"decode", in, "-o", dir.path("link.wav"), "-q", "-y"}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path("link.wav")));
    EXPECT_EQ(read_bytes(dir.path("target.wav")), wav);
    struct stat st {};
    ASSERT_EQ(stat(dir.path("target.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
    const std::string d = quote(dir.path(""));
    const program_result r = run_shell("cd " + d + " && { cat fifo >got.wav & \"$Z\" decode " + quote(in) +
                                       " -q -o fifo; rc=$?; wait; exit $rc; }");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes(dir.path("got.wav")), wav);
    EXPECT_TRUE(fs::is_fifo(dir.path("fifo")));
    const std::set<std::string> expected = {"plain.wav", "target.wav", "link.wav", "fifo", "got.wav"};
    EXPECT_EQ(listing(dir.path("")), expected);
}

// The output piece alone: nothing but commit() puts a file in place.
TEST(CliOutput, OutputFileReplacesOnlyOnCommit) {
    using zeb::tools::output_file;
    scratch_dir dir;
    const std::string in = dir.path("in.mp3");
    write_bytes(in, {1, 2, 3});
    const std::string target = dir.path("out.wav");
    {
        output_file f;
        ASSERT_EQ(f.open(target, in), output_file::status::ok);
        EXPECT_TRUE(f.write("abc", 3));
        EXPECT_EQ(listing(dir.path("")).size(), 2u);  // in.mp3 and the temporary file
        EXPECT_FALSE(fs::exists(target));
    }  // destroyed uncommitted
    EXPECT_EQ(listing(dir.path("")), std::set<std::string>{"in.mp3"});
    {
        output_file f;
        ASSERT_EQ(f.open(target, in), output_file::status::ok);
        EXPECT_TRUE(f.write("abc", 3));
        EXPECT_TRUE(f.commit());
    }
    EXPECT_EQ(read_bytes(target), (bytes{'a', 'b', 'c'}));
    {
        output_file f;
        ASSERT_EQ(f.open(target, in), output_file::status::ok);
        EXPECT_TRUE(f.write("xyz!", 4));
        f.discard();
        EXPECT_FALSE(f.commit());
    }
    EXPECT_EQ(read_bytes(target), (bytes{'a', 'b', 'c'}));
    EXPECT_EQ(listing(dir.path("")), (std::set<std::string>{"in.mp3", "out.wav"}));
    EXPECT_EQ(output_file::check(in, in), output_file::status::same_as_input);
    EXPECT_EQ(output_file::check(dir.path(""), in), output_file::status::directory);
    output_file f;
    EXPECT_EQ(f.open(dir.path("no/such/dir/x.wav"), in), output_file::status::failed);
    EXPECT_NE(f.error(), 0);
}

// Blocks written by the output's own thread stay in order with the plain
// writes around them, a size patched at the start included, in a file and
// through a FIFO (which is written as it comes); a larger block than the
// earlier ones takes new buffers without losing what was in the old. A file's
// blocks are gathered on the caller's thread; a FIFO's go to the thread where
// there is more than one processor, else are written on the caller's.
TEST(CliOutput, BlocksKeepTheirOrder) {
    using zeb::tools::output_file;
    scratch_dir dir;
    const std::string in = dir.path("in.mp3");
    write_bytes(in, {1, 2, 3});
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
#if defined(__linux__)
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
#endif
    for (const int round : {0, 1, 2, 3}) {
        const bool fifo = round % 2 != 0, one_processor = round >= 2;
#if defined(__linux__)
        if (one_processor) {
            cpu_set_t one;
            CPU_ZERO(&one);
            for (int c = 0; c < CPU_SETSIZE; ++c) {
                if (CPU_ISSET(c, &all)) {
                    CPU_SET(c, &one);
                    break;
                }
            }
            ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        }
#else
        if (one_processor) continue;
#endif
        SCOPED_TRACE(one_processor ? "one processor" : "every processor");
        const std::string target = dir.path(fifo ? "fifo" : "out.wav");
        bytes expected, got;
        std::thread drain;
        if (fifo) {
            drain = std::thread([&] {
                const int fd = ::open(target.c_str(), O_RDONLY);
                uint8_t buf[65536];
                ssize_t n;
                while ((n = ::read(fd, buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
                ::close(fd);
            });
        }
        output_file f;
        ASSERT_EQ(f.open(target, in), output_file::status::ok);
        EXPECT_TRUE(f.write("head", 4));
        expected = {'h', 'e', 'a', 'd'};
        uint8_t value = 0;
        for (int k = 0; k < 200; ++k) {
            // 3 MiB and more in blocks of uneven sizes, a much larger one midway.
            const size_t want = k == 120 ? size_t{3} << 20 : 4096 + static_cast<size_t>(k) * 331;
            uint8_t* b = f.block(want);
            ASSERT_NE(b, nullptr);
            const size_t used = want - static_cast<size_t>(k % 7);
            for (size_t i = 0; i < used; ++i) b[i] = value++;
            expected.insert(expected.end(), b, b + used);
            ASSERT_TRUE(f.put_block(used));
            if (k % 50 == 49) {
                ASSERT_TRUE(f.write("mid", 3));
                expected.insert(expected.end(), {'m', 'i', 'd'});
            }
        }
        if (!fifo) {
            ASSERT_TRUE(f.rewrite(1, "EA", 2));
            expected[1] = 'E', expected[2] = 'A';
        }
        ASSERT_TRUE(f.write("end", 3));
        expected.insert(expected.end(), {'e', 'n', 'd'});
        ASSERT_TRUE(f.commit());
        if (fifo) {
            drain.join();
        } else {
            got = read_bytes(target);
        }
        EXPECT_EQ(got.size(), expected.size()) << (fifo ? "fifo" : "file");
        EXPECT_TRUE(got == expected) << (fifo ? "fifo" : "file");
    }
#if defined(__linux__)
    sched_setaffinity(0, sizeof all, &all);
#endif
}

// A new file's disk space is allocated ahead of its blocks (where the system
// allows), from a hint that may claim far more than comes: what was not
// written is given back when the file is complete.
TEST(CliOutput, SpaceAllocatedAheadIsGivenBack) {
    using zeb::tools::output_file;
    scratch_dir dir;
    const std::string in = dir.path("in.mp3"), target = dir.path("out.wav");
    write_bytes(in, {1, 2, 3});
    output_file f;
    ASSERT_EQ(f.open(target, in), output_file::status::ok);
    f.reserve(uint64_t{1} << 30);
    bytes expected;
    for (int k = 0; k < 5; ++k) {
        uint8_t* b = f.block(65536);
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < 65536; ++i) b[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(k));
        expected.insert(expected.end(), b, b + 65536);
        ASSERT_TRUE(f.put_block(65536));
    }
    ASSERT_TRUE(f.commit());
    EXPECT_TRUE(read_bytes(target) == expected);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(expected.size()));
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, expected.size() + (uint64_t{256} << 10));
}

// Under a memory limit the program either decodes or exits 1 with a message,
// wherever the allocation fails (reading, scanning, or after the output was
// opened), and leaves no output or temporary file behind.
TEST(CliOutput, OutOfMemoryExitsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limits tried here";
#elif defined(ZEB_MP3_USER_EMULATION)
    GTEST_SKIP() << "the user-mode emulator needs more address space than the limits tried here";
#else
    scratch_dir dir;
    const bytes one = read_bytes(sample_path("demo.mp3"));
    ASSERT_FALSE(one.empty());
    bytes big;
    while (big.size() < (size_t{6} << 20)) append(big, one);
    write_bytes(dir.path("big.mp3"), big);
    const std::string d = quote(dir.path(""));
    int out_of_memory = 0;
    bool decoded = false;
    for (int mib = 4; mib <= 256 && !decoded; ++mib) {
        const program_result r = run_shell("cd " + d + " && ulimit -v " + std::to_string(mib * 1024) +
                                           " && exec \"$Z\" decode big.mp3 -q -o out.wav");
        if (r.exit_code == 0) {
            decoded = true;
            EXPECT_TRUE(parse_wav(read_bytes(dir.path("out.wav")))) << mib;
            break;
        }
        EXPECT_EQ(listing(dir.path("")), std::set<std::string>{"big.mp3"}) << mib << " MiB: " << r.err;
        // Too little to start: the dynamic loader gives up before main (its
        // messages vary with where it runs out; it exits 127).
        if (r.exit_code == 127 || r.err.find("error while loading shared libraries") != std::string::npos) continue;
        EXPECT_EQ(r.exit_code, 1) << mib << " MiB: " << r.err;
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << mib << " MiB: " << r.err;
        ++out_of_memory;
    }
    EXPECT_TRUE(decoded);
    EXPECT_GT(out_of_memory, 0);
#endif
}

}  // namespace
