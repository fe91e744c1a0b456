// SPDX-License-Identifier: MIT
// `zebmp3 decode` as a stream: output from a pipe starts while the input still
// arrives, memory does not grow with the input, the WAV header's sizes are exact
// or the conventional "unknown", the final name appears only when the output
// is complete, and a write that fails midway stops the decode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "cli/cli_run.h"
#include "host/host_test_util.h"

namespace {

using namespace zeb_cli_test;
namespace fs = std::filesystem;

bytes repeated(const std::string& file, size_t at_least) {
    const bytes one = read_bytes(file);
    bytes all;
    while (all.size() < at_least) append(all, one);
    return all;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads what is there within `ms`; false at the end of the pipe.
bool read_some(int fd, bytes& to, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    uint8_t buf[65536];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return false;
    to.insert(to.end(), buf, buf + got);
    return true;
}

// A writer holds the input pipe open after its first part; WAV bytes must come
// out before it sends the rest. The whole output equals that of the file.
TEST(CliStream, OutputStartsBeforeTheInputEnds) {
    scratch_dir dir;
    // Layer II without an information frame: the length is unknown on a pipe.
    const bytes input = repeated(data_path("tone_48k.mp2"), 400000);
    write_bytes(dir.path("in.mp2"), input);
    ASSERT_EQ(run_zebmp3({"decode", dir.path("in.mp2"), "-o", dir.path("file.wav"), "-q"}).exit_code, 0);
    const auto whole = parse_wav(read_bytes(dir.path("file.wav")));
    ASSERT_TRUE(whole);

    int in_pipe[2], out_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    ASSERT_EQ(pipe(out_pipe), 0);
    const int pid = spawn_zebmp3({"decode", "-", "-o", "-", "-q"}, in_pipe[0], out_pipe[1]);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    std::atomic<bool> output_seen{false}, rest_sent{false};
    const size_t first = input.size() / 2;
    std::thread writer([&] {
        write_all(in_pipe[1], input.data(), first);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!output_seen && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        rest_sent = true;
        write_all(in_pipe[1], input.data() + first, input.size() - first);
        ::close(in_pipe[1]);
    });
    bytes out;
    bool before_end = false;
    while (read_some(out_pipe[0], out, 100)) {
        if (!output_seen && out.size() >= 4096) {
            before_end = !rest_sent;
            output_seen = true;
        }
    }
    writer.join();
    ::close(out_pipe[0]);
    EXPECT_EQ(wait_zebmp3(pid), 0);
    EXPECT_TRUE(before_end) << "no output while the input was held open";
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
    const auto w = parse_wav(out);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->data, whole->data);
    // Not seekable and no length stated: the conventional "unknown" sizes.
    EXPECT_EQ(w->data_size, 0xFFFFFFFFu);
    EXPECT_EQ(w->riff_size, 0xFFFFFFFFu);
}

// A stream that states its length (information frame with a LAME tag) gets
// exact sizes on a pipe; a seekable output gets them patched in any case.
TEST(CliStream, HeaderSizesExactOnPipesWhenStated) {
    for (const char* file : {"gapless_44k_stereo.mp3", "tone_48k.mp2"}) {
        int out_pipe[2];
        ASSERT_EQ(pipe(out_pipe), 0);
        const int in_fd = ::open(data_path(file).c_str(), O_RDONLY);
        ASSERT_GE(in_fd, 0);
        const int pid = spawn_zebmp3({"decode", "-", "-o", "-", "-q"}, in_fd, out_pipe[1]);
        ::close(in_fd);
        ::close(out_pipe[1]);
        bytes out;
        while (read_some(out_pipe[0], out, 1000)) {
        }
        ::close(out_pipe[0]);
        EXPECT_EQ(wait_zebmp3(pid), 0) << file;
        const auto w = parse_wav(out);
        ASSERT_TRUE(w) << file;
        // Both are exact: the first states its length, the second's input is a
        // regular file (standard input redirected), whose length the reader knows.
        EXPECT_EQ(w->data_size, w->data.size()) << file;
        EXPECT_EQ(w->riff_size + 8u, out.size()) << file;
    }
    // Seekable output, unknown length: patched at the end.
    scratch_dir dir;
    write_bytes(dir.path("in.mp2"), repeated(data_path("tone_48k.mp2"), 100000));
    const std::string line = "cat " + quote(dir.path("in.mp2")) + " | " + quote(ZEBMP3_PROGRAM) +
                             " decode - -q -o - > " + quote(dir.path("out.wav"));
    ASSERT_EQ(std::system(line.c_str()), 0);
    const bytes b = read_bytes(dir.path("out.wav"));
    const auto w = parse_wav(b);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->data_size, w->data.size());
    EXPECT_EQ(w->riff_size + 8u, b.size());
}

// Peak memory does not grow with the input: a long input through a pipe takes
// about what a short one takes. The test itself never holds the long input (a
// forked child's peak counts the memory of the test process it started as).
TEST(CliStream, MemoryDoesNotGrowWithTheInput) {
    scratch_dir dir;
    const bytes one = read_bytes(data_path("tone_48k.mp2"));
    ASSERT_FALSE(one.empty());
    long rss[2] = {0, 0};
    // Under a user-mode emulator, which decodes tens of times slower, 6 MiB
    // against 1 MiB shows growth as well.
#if defined(ZEB_MP3_USER_EMULATION)
    const size_t copies[2] = {size_t{1} << 20, size_t{6} << 20};
#else
    const size_t copies[2] = {size_t{1} << 20, size_t{24} << 20};
#endif
    for (int k = 0; k < 2; ++k) {
        int in_pipe[2];
        ASSERT_EQ(pipe(in_pipe), 0);
        const int pid = spawn_zebmp3({"decode", "-", "-o", "/dev/null", "-q"}, in_pipe[0], -1);
        ::close(in_pipe[0]);
        for (size_t sent = 0; sent < copies[k]; sent += one.size()) {
            ASSERT_TRUE(write_all(in_pipe[1], one.data(), one.size()));
        }
        ::close(in_pipe[1]);
        EXPECT_EQ(wait_zebmp3(pid, &rss[k]), 0);
    }
    std::printf("peak memory: %ld KiB for 1 MiB of input, %ld KiB for %zu MiB\n", rss[0], rss[1], copies[1] >> 20);
    EXPECT_LT(rss[1] - rss[0], 4 * 1024) << rss[0] << " KiB for 1 MiB, " << rss[1] << " KiB for " << (copies[1] >> 20)
                                         << " MiB";
}

// While decoding, only a temporary file exists; the final name appears when
// the output is complete. A killed run leaves nothing under the final name,
// and an interrupted one (SIGINT, SIGTERM) not even its temporary file.
TEST(CliStream, FinalNameOnlyWhenComplete) {
    const bytes input = repeated(data_path("tone_48k.mp2"), 200000);
    for (const int kill_it : {0, SIGKILL, SIGTERM, SIGINT}) {
        scratch_dir dir;
        int in_pipe[2];
        ASSERT_EQ(pipe(in_pipe), 0);
        const std::string final_name = dir.path("out.wav");
        const int pid = spawn_zebmp3({"decode", "-", "-o", final_name, "-q"}, in_pipe[0], -1);
        ::close(in_pipe[0]);
        ASSERT_TRUE(write_all(in_pipe[1], input.data(), input.size() / 2));
        // Wait for the temporary file to have grown past its header.
        bool temporary_grew = false;
        for (int i = 0; i < 600 && !temporary_grew; ++i) {
            for (const auto& e : fs::directory_iterator(dir.path(""))) {
                if (e.path().filename().string().rfind(".zebmp3-", 0) == 0 && fs::file_size(e.path()) > 100) {
                    temporary_grew = true;
                }
            }
            if (!temporary_grew) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(temporary_grew);
        EXPECT_FALSE(fs::exists(final_name));
        if (kill_it) {
            ::kill(pid, kill_it);
            ::close(in_pipe[1]);
            EXPECT_EQ(wait_zebmp3(pid), -1);
            EXPECT_FALSE(fs::exists(final_name));
            if (kill_it != SIGKILL) {
                EXPECT_TRUE(fs::is_empty(dir.path(""))) << kill_it;
            }
        } else {
            ASSERT_TRUE(write_all(in_pipe[1], input.data() + input.size() / 2, input.size() - input.size() / 2));
            ::close(in_pipe[1]);
            EXPECT_EQ(wait_zebmp3(pid), 0);
            const bytes b = read_bytes(final_name);
            const auto w = parse_wav(b);
            ASSERT_TRUE(w);
            EXPECT_EQ(w->riff_size + 8u, b.size());
            size_t files = 0;
            for (const auto& e : fs::directory_iterator(dir.path(""))) files += e.is_regular_file();
            EXPECT_EQ(files, 1u);  // no temporary file left
        }
    }
}

// A write that fails in the middle of a long decode, long after the output's
// own writing thread has taken over: exit 7 with the system's reason, nothing
// left under the final name nor a temporary file, and the decode stops there
// rather than running on to the end of the input (fed through a pipe, of
// which the program has then taken only a small part).
TEST(CliStream, WriteErrorMidwayStopsTheDecode) {
    std::signal(SIGPIPE, SIG_IGN);  // the test's own writes see the closed pipe as an error
    const bytes input = repeated(data_path("tone_48k.mp2"), size_t{32} << 20);  // 23 minutes
    struct row {
        const char* what;
        bool to_pipe;  // else a file, limited to 8 MiB (RLIMIT_FSIZE)
        const char* reason;
    };
    for (const row& r : {row{"a pipe closed after 4 MiB", true, "Broken pipe"},
                         row{"a file past the size limit", false, "File too large"}}) {
        scratch_dir dir;
        int in_pipe[2], out_pipe[2] = {-1, -1};
        ASSERT_EQ(pipe(in_pipe), 0);
        if (r.to_pipe) {
            ASSERT_EQ(pipe(out_pipe), 0);
        }
        const int err_fd = ::open(dir.path("err").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(err_fd, 0);
        const std::string out = r.to_pipe ? "-" : dir.path("out.wav");
        // The child inherits the limit, and SIGXFSZ ignored (a write past the
        // limit then fails with EFBIG); the test process gets both back at once.
        rlimit kept{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
        if (!r.to_pipe) {
            rlimit small = kept;
            small.rlim_cur = rlim_t{8} << 20;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        const int pid = spawn_zebmp3({"decode", "-", "-o", out, "-q"}, in_pipe[0], out_pipe[1], err_fd);
        if (!r.to_pipe) {
            setrlimit(RLIMIT_FSIZE, &kept);
            std::signal(SIGXFSZ, SIG_DFL);
        }
        ::close(in_pipe[0]);
        ::close(err_fd);
        if (r.to_pipe) ::close(out_pipe[1]);
        std::atomic<size_t> fed{0};
        std::thread feeder([&] {
            size_t at = 0;
            while (at < input.size()) {
                const ssize_t w = ::write(in_pipe[1], input.data() + at, std::min<size_t>(65536, input.size() - at));
                if (w <= 0) break;
                at += static_cast<size_t>(w);
            }
            fed = at;
            ::close(in_pipe[1]);
        });
        if (r.to_pipe) {
            uint8_t buf[65536];
            const size_t want = size_t{4} << 20;
            size_t got = 0;
            while (got < want) {
                const ssize_t n = ::read(out_pipe[0], buf, std::min(sizeof buf, want - got));
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            EXPECT_EQ(got, want) << r.what;
            ::close(out_pipe[0]);
        }
        EXPECT_EQ(wait_zebmp3(pid), 7) << r.what;
        feeder.join();
        const bytes said = read_bytes(dir.path("err"));
        const std::string err(said.begin(), said.end());
        EXPECT_NE(err.find(std::string("cannot write ") + (r.to_pipe ? "standard output" : "'" + out + "'") + ": " +
                           r.reason),
                  std::string::npos)
            << r.what << ": " << err;
        // 4 or 8 MiB of output is under a minute of the input's 23.
        EXPECT_LT(fed.load(), input.size() / 4) << r.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("")), fs::directory_iterator()), 1) << r.what;
    }
}

}  // namespace
