// SPDX-License-Identifier: MIT
// WAV output past 4 GiB is RF64: from a pipe of unknown length into a file (the
// header rewritten at the end in the room kept for it) and from a file into a
// pipe (the length known in advance, RF64 from the first byte). The input is
// made here: 96 minutes of silent mono Layer II frames, widened to two
// channels of f64, 4.4 GB of output. These tests are run by the ctest entry
// cli_rf64 (label rf64), not with the other cli tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "cli/cli_run.h"
#include "host/host_test_util.h"

namespace {

using namespace zeb_cli_test;
namespace fs = std::filesystem;

constexpr int frame_count = 240000;                    // 1152 samples each at 48 kHz
constexpr uint64_t samples = uint64_t{frame_count} * 1152;
constexpr uint64_t data_bytes = samples * 2 * 8;       // two channels of f64
constexpr size_t header_bytes = 12 + 36 + 26 + 12 + 8;  // RF64, ds64, fmt (float), fact, data

bytes silent_frame() { return frame(0xFFFD14C0, 0x00); }  // MPEG-1 Layer II, 32 kbit/s, 48 kHz, mono

uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k <= 0) return;
        p += k, n -= size_t(k);
    }
}

// The header of an RF64 file of the test's length, as EBU Tech 3306 lays it out.
void expect_rf64_header(const uint8_t* h, uint64_t file_bytes) {
    EXPECT_EQ(std::memcmp(h, "RF64", 4), 0);
    EXPECT_EQ(le(h + 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(h + 8, "WAVE", 4), 0);
    ASSERT_EQ(std::memcmp(h + 12, "ds64", 4), 0);
    EXPECT_EQ(le(h + 16, 4), 28u);
    EXPECT_EQ(le(h + 20, 8), file_bytes - 8);  // RIFF size
    EXPECT_EQ(le(h + 28, 8), data_bytes);      // data size
    EXPECT_EQ(le(h + 36, 8), samples);         // sample count
    EXPECT_EQ(le(h + 44, 4), 0u);              // no table
    EXPECT_EQ(std::memcmp(h + 48, "fmt ", 4), 0);
    EXPECT_EQ(le(h + 56, 2), 3u);  // IEEE float
    EXPECT_EQ(le(h + 58, 2), 2u);  // channels
    ASSERT_EQ(std::memcmp(h + header_bytes - 8, "data", 4), 0);
    EXPECT_EQ(le(h + header_bytes - 4, 4), 0xFFFFFFFFu);
}

bool room_for(const std::string& dir, uint64_t bytes) {
    struct statvfs v {};
    return statvfs(dir.c_str(), &v) == 0 && uint64_t(v.f_bavail) * v.f_frsize > bytes;
}

TEST(CliRf64, DISABLED_PipeIntoAFile) {
#if defined(ZEB_MP3_USER_EMULATION)
    GTEST_SKIP() << "4.4 GB of output under the emulator would take too long";
#endif
    scratch_dir dir;
    if (!room_for(dir.path(""), data_bytes + (1u << 30))) GTEST_SKIP() << "less than 5.2 GB free in the temporary folder";
    std::signal(SIGPIPE, SIG_IGN);  // should the program end early, the writer sees an error
    int in_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    const std::string out = dir.path("long.wav");
    const int pid = spawn_zebmp3({"decode", "-", "-o", out, "-f", "f64", "--channels", "2", "-q"}, in_pipe[0], -1);
    ::close(in_pipe[0]);
    std::thread writer([fd = in_pipe[1]] {
        bytes block;
        for (int i = 0; i < 1000; ++i) append(block, silent_frame());
        for (int k = 0; k < frame_count / 1000; ++k) write_all(fd, block.data(), block.size());
        ::close(fd);
    });
    writer.join();
    EXPECT_EQ(wait_zebmp3(pid), 0);
    std::error_code ec;
    const uint64_t size = fs::file_size(out, ec);
    EXPECT_EQ(size, header_bytes + data_bytes);
    bytes head(header_bytes), tail(4096, 0xAA);
    const int fd = ::open(out.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pread(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    ASSERT_EQ(pread(fd, tail.data(), tail.size(), off_t(size - tail.size())), ssize_t(tail.size()));
    ::close(fd);
    fs::remove(out);
    expect_rf64_header(head.data(), size);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; }));
}

TEST(CliRf64, DISABLED_FileIntoAPipe) {
#if defined(ZEB_MP3_USER_EMULATION)
    GTEST_SKIP() << "4.4 GB of output under the emulator would take too long";
#endif
    scratch_dir dir;
    const std::string in = dir.path("long.mp2");
    {
        bytes block;
        for (int i = 0; i < 1000; ++i) append(block, silent_frame());
        const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        for (int k = 0; k < frame_count / 1000; ++k) write_all(fd, block.data(), block.size());
        ::close(fd);
    }
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    const int pid = spawn_zebmp3({"decode", in, "-o", "-", "-f", "f64", "--channels", "2", "-q"}, -1, out_pipe[1]);
    ::close(out_pipe[1]);
    bytes head;
    uint64_t total = 0;
    bool zeros = true;
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(out_pipe[0], buf.data(), buf.size());
        if (n <= 0) break;
        size_t from = 0;
        if (head.size() < header_bytes) {
            from = std::min(size_t(n), header_bytes - head.size());
            head.insert(head.end(), buf.begin(), buf.begin() + ptrdiff_t(from));
        }
        for (size_t i = from; i < size_t(n); i += 4093) zeros = zeros && buf[i] == 0;
        total += uint64_t(n);
    }
    ::close(out_pipe[0]);
    EXPECT_EQ(wait_zebmp3(pid), 0);
    EXPECT_EQ(total, header_bytes + data_bytes);
    ASSERT_EQ(head.size(), header_bytes);
    expect_rf64_header(head.data(), header_bytes + data_bytes);
    EXPECT_TRUE(zeros);
}

// Below 4 GiB the room kept for RF64 stays a JUNK chunk in a plain RIFF file,
// which every reader skips; a stream of known length gets no such chunk.
TEST(CliRf64, ShortOutputsStayRiff) {
    scratch_dir dir;
    bytes input;
    for (int i = 0; i < 5000; ++i) append(input, silent_frame());  // more than the reader sees at open
    write_bytes(dir.path("short.mp2"), input);
    ASSERT_EQ(run_shell("cat " + quote(dir.path("short.mp2")) + " | \"$Z\" decode - -q -o " + quote(dir.path("piped.wav"))).exit_code, 0);
    ASSERT_EQ(run_zebmp3({"decode", dir.path("short.mp2"), "-q", "-o", dir.path("file.wav")}).exit_code, 0);
    const bytes p = read_bytes(dir.path("piped.wav")), f = read_bytes(dir.path("file.wav"));
    ASSERT_GE(p.size(), 52u);
    EXPECT_EQ(std::memcmp(p.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(&p[12], "JUNK", 4), 0);
    EXPECT_EQ(le(&p[4], 4), p.size() - 8);
    EXPECT_EQ(std::memcmp(&f[12], "fmt ", 4), 0);
    const auto wp = parse_wav(p), wf = parse_wav(f);
    ASSERT_TRUE(wp && wf);
    EXPECT_EQ(wp->data, wf->data);
    EXPECT_EQ(wp->data_size, wf->data_size);
}

}  // namespace
