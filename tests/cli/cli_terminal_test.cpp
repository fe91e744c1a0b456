// SPDX-License-Identifier: MIT
// What a terminal sees: with standard error on a pseudo-terminal, a progress
// line redrawn in place and cleared at the end, none with -q; names holding
// control characters shown escaped, never sent raw.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/cli_run.h"
#include "host/host_test_util.h"

namespace {

using namespace zeb_cli_test;

struct terminal_run {
    int exit_code = -1;
    std::string screen;  // every byte the terminal received
};

// Runs the program with standard error on a new pseudo-terminal, standard
// output to /dev/null (or the terminal too), and standard input fed from
// `input` in pieces over `feed_ms` milliseconds (empty: /dev/null).
terminal_run run_on_terminal(const std::vector<std::string>& args, const bytes& input = {}, int feed_ms = 0,
                             bool output_too = false) {
    terminal_run res;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return res;
    const std::string slave = ptsname(master);
    int in_pipe[2] = {-1, -1};
    if (!input.empty() && pipe(in_pipe) != 0) return res;
    const program_argv argv(args);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int tty = ::open(slave.c_str(), O_RDWR);
        const int null_fd = ::open("/dev/null", O_RDWR);
        dup2(in_pipe[0] >= 0 ? in_pipe[0] : null_fd, 0);
        dup2(output_too ? tty : null_fd, 1);
        dup2(tty, 2);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        argv.exec();
    }
    std::thread feeder;
    if (in_pipe[0] >= 0) {
        ::close(in_pipe[0]);
        feeder = std::thread([&, fd = in_pipe[1]] {
            const int pieces = 40;
            for (int k = 0; k < pieces; ++k) {
                const size_t from = input.size() * size_t(k) / pieces, to = input.size() * size_t(k + 1) / pieces;
                for (size_t at = from; at < to;) {
                    const ssize_t n = ::write(fd, input.data() + at, to - at);
                    if (n <= 0) break;
                    at += size_t(n);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(feed_ms / pieces));
            }
            ::close(fd);
        });
    }
    // Read until the program has ended and the terminal is drained (EIO once
    // no process holds the other side).
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        res.screen.append(buf, size_t(n));
    }
    if (feeder.joinable()) feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(master);
    res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return res;
}

// Silent MPEG-1 Layer II frames, mono, 48 kHz, 32 kbit/s: long audio, small
// and quick to decode.
bytes silent_layer2(int count) { return frames(0xFFFD14C0, count, 0x00); }

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Long enough to show progress several times: two hours natively; under a
// user-mode emulator, which decodes tens of times slower, twelve minutes.
#if defined(ZEB_MP3_USER_EMULATION)
constexpr int long_frames = 30000;
constexpr const char* long_duration = " / 12:00  ";
#else
constexpr int long_frames = 300000;
constexpr const char* long_duration = " / 2:00:00  ";
#endif

TEST(CliTerminal, ProgressLineOnATerminalOnly) {
    scratch_dir dir;
    const std::string long_file = dir.path("long.mp2");
    write_bytes(long_file, silent_layer2(long_frames));
    const bytes demo = read_bytes(sample_path("demo.mp3"));

    // One file of known length: position of duration, speed, percentage, time left.
    const terminal_run one = run_on_terminal({"decode", long_file, "-o", "/dev/null"});
    EXPECT_EQ(one.exit_code, 0) << one.screen;
    EXPECT_TRUE(contains(one.screen, "\r")) << one.screen;
    EXPECT_TRUE(contains(one.screen, long_duration)) << one.screen;
    EXPECT_TRUE(contains(one.screen, "x real time")) << one.screen;
    EXPECT_TRUE(contains(one.screen, " left")) << one.screen;
    // Cleared before the summary line.
    const size_t clear = one.screen.rfind("\r\x1b[K");
    ASSERT_NE(clear, std::string::npos) << one.screen;
    EXPECT_LT(clear, one.screen.find("zebmp3: " + long_file + ": " + std::to_string(long_frames) + " frames")) << one.screen;
    std::printf("progress on a terminal, as drawn (\\r shown as a line break):\n");
    for (char c : one.screen.substr(0, 400)) std::putchar(c == '\r' ? '\n' : c == '\x1b' ? '^' : c);
    std::printf("\n");

    // Standard input arriving slowly, length unknown: position and speed.
    const terminal_run piped = run_on_terminal({"decode", "-", "-o", dir.path("p.wav")}, demo, 1200);
    EXPECT_EQ(piped.exit_code, 0) << piped.screen;
    EXPECT_TRUE(contains(piped.screen, "x real time")) << piped.screen;
    EXPECT_TRUE(contains(piped.screen, "\r\x1b[K")) << piped.screen;

    // A batch: files done of total, audio done, elapsed.
    const terminal_run batch = run_on_terminal({"decode", "-", long_file, "-d", dir.path(""), "-y"}, demo, 1200);
    EXPECT_EQ(batch.exit_code, 0) << batch.screen;
    EXPECT_TRUE(contains(batch.screen, "/2 files  ")) << batch.screen;
    EXPECT_TRUE(contains(batch.screen, " of audio  ")) << batch.screen;
    // The audio of the file still being decoded counts: more than none before any file is done.
    bool counted = false;
    for (size_t at = batch.screen.find("0/2 files  "); at != std::string::npos; at = batch.screen.find("0/2 files  ", at + 1)) {
        counted = counted || batch.screen.compare(at, 18, "0/2 files  0:00 of") != 0;
    }
    EXPECT_TRUE(counted) << batch.screen;
    EXPECT_TRUE(contains(batch.screen, " elapsed")) << batch.screen;
    EXPECT_TRUE(contains(batch.screen, "2 files, 2 ok")) << batch.screen;

    // -q: nothing at all on success.
    const terminal_run quiet = run_on_terminal({"decode", long_file, "-o", "/dev/null", "-q"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.screen, "");

    // Not a terminal: no progress, unless forced, then lines of their own.
    write_bytes(dir.path("demo.mp3"), demo);
    const std::string slow = "{ head -c 20000 " + quote(dir.path("demo.mp3")) + "; sleep 1.5; tail -c +20001 " +
                             quote(dir.path("demo.mp3")) + "; } | \"$Z\" decode - -y -o " + quote(dir.path("f.wav"));
    const program_result forced = run_shell(slow + " --progress");
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_TRUE(contains(forced.err, "zebmp3: 0:0")) << forced.err;  // a progress line of its own
    EXPECT_TRUE(contains(forced.err, "x real time")) << forced.err;
    EXPECT_FALSE(contains(forced.err, "\r")) << forced.err;
    const program_result unforced = run_shell(slow);
    EXPECT_FALSE(contains(unforced.err, "real time")) << unforced.err;
}

TEST(CliTerminal, ControlCharactersInNamesAreShownEscaped) {
    scratch_dir dir;
    const std::string name = dir.path("evil\x1b]0;owned\x07\x1b[2J.mp3");
    write_bytes(name, read_bytes(sample_path("demo.mp3")));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decode", name + ".missing"}, std::vector<std::string>{"decode", name, "-o", "/dev/null"}}) {
        const terminal_run r = run_on_terminal(args);
        EXPECT_FALSE(contains(r.screen, "\x1b]0;")) << r.screen;
        EXPECT_FALSE(contains(r.screen, "\x1b[2J")) << r.screen;
        EXPECT_TRUE(contains(r.screen, "evil\\x1b]0;owned\\x07\\x1b[2J.mp3")) << r.screen;
    }
    // info's text on a terminal too.
    const terminal_run info = run_on_terminal({"info", name}, {}, 0, true);
    EXPECT_EQ(info.exit_code, 0) << info.screen;
    EXPECT_FALSE(contains(info.screen, "\x1b]0;")) << info.screen;
    EXPECT_TRUE(contains(info.screen, "file: " + dir.path("evil\\x1b]0;owned\\x07\\x1b[2J.mp3"))) << info.screen;
    // Into a pipe or a file the name is the name.
    const program_result piped = run_zebmp3({"decode", name + ".missing"});
    EXPECT_TRUE(contains(piped.err, "evil\x1b]0;owned\x07\x1b[2J.mp3")) << piped.err;
}

}  // namespace
