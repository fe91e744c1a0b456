// SPDX-License-Identifier: MIT
#include "cli/cli_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace zeb_cli_test {

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Goes from the last byte to the first, so bytes 44 AC 00 00 give 0xAC44, which is 44100. The
// result holds at most four bytes, and the caller must make sure that n bytes are there.
uint32_t le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

scratch_dir::scratch_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zebmp3_test_XXXXXX").string();
    // mkdtemp writes the unique name over the X characters in place, so it needs the string's own
    // buffer. Aborting on failure keeps dir_ from ever naming a folder that was not made.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // The overload with an error code does not throw for a failed removal, which matters in a
    // destructor.
    std::filesystem::remove_all(dir_, ec);
}

std::string quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
    // it again: a'b becomes 'a'\''b'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

program_result run_zebmp3(const std::vector<std::string>& args, const std::string& pipe_in) {
    scratch_dir tmp;
    // The program is the last command of the pipeline, so the shell's exit status is the program's
    // and not that of cat.
    std::string cmd = pipe_in.empty() ? std::string() : "cat " + quote(pipe_in) + " | ";
    cmd += quote(ZEBMP3_PROGRAM);
    for (const auto& a : args) {
        cmd += ' ';
        cmd += quote(a);
    }
    cmd += " >" + quote(tmp.path("out")) + " 2>" + quote(tmp.path("err"));
    // Only without a pipe: a redirection here would take the place of the pipe as standard input.
    if (pipe_in.empty()) cmd += " </dev/null";
    const int status = std::system(cmd.c_str());
    program_result r;
    r.exit_code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    // Both files must be read before tmp goes out of scope and removes them.
    r.out = slurp(tmp.path("out"));
    r.err = slurp(tmp.path("err"));
    return r;
}

program_result run_shell(const std::string& line) {
    scratch_dir tmp;
    // The braces make the redirection cover each command in the line. Standard output is not
    // captured, so out stays empty in the result.
    const std::string cmd = "Z=" + quote(ZEBMP3_PROGRAM) + "; { " + line + "; } 2>" + quote(tmp.path("err"));
    const int status = std::system(cmd.c_str());
    program_result r;
    r.exit_code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    r.err = slurp(tmp.path("err"));
    return r;
}

program_argv::program_argv(const std::vector<std::string>& args) : strings_{ZEBMP3_PROGRAM} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    // Pointers are taken only once strings_ is complete, since growing the vector could move the
    // strings and leave earlier pointers dangling. execv needs the null pointer at the end.
    for (std::string& a : strings_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
}

void program_argv::exec() const {
    execv(pointers_[0], pointers_.data());
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers that a forked
    // child has inherited from the test process.
    _exit(127);
}

int spawn_zebmp3(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd) {
    const program_argv argv(args);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        dup2(in_fd >= 0 ? in_fd : null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : null_fd, 1);
        dup2(err_fd >= 0 ? err_fd : null_fd, 2);
        // Only the three standard descriptors go to the program, so that it
        // holds no other end of the test's pipes.
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        argv.exec();
    }
    return static_cast<int>(pid);
}

// No shell stands between the test and the program here, so a program ended by a signal gives -1.
// wait4 reports the peak memory of this one child, and max_rss_kib may be null.
int wait_zebmp3(int pid, long* max_rss_kib) {
    int status = 0;
    struct rusage ru {};
    if (wait4(static_cast<pid_t>(pid), &status, 0, &ru) < 0) return -1;
    if (max_rss_kib != nullptr) *max_rss_kib = ru.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string data_path(const std::string& name) { return std::string(ZEB_CLI_DATA) + "/" + name; }
std::string sample_path(const std::string& name) { return std::string(ZEB_SAMPLES_DIR) + "/" + name; }

std::string vector_path(const std::string& name) {
    const std::string dir = zeb_test::vectors_dir();
    // An empty folder name is passed on as an empty path, so callers can tell that there are no
    // vectors.
    return dir.empty() ? std::string() : dir + "/" + name;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    return zeb_test::read_file(path).value_or(std::vector<uint8_t>{});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Walks the chunks after the 12-byte RIFF header and stops at the first data chunk. The result is
// empty for another signature (RF64 included), for data that comes before fmt or runs past the
// end, and when there is no data chunk.
std::optional<wav_file> parse_wav(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVE", 4) != 0) {
        return std::nullopt;
    }
    wav_file w;
    w.riff_size = le(&b[4], 4);
    size_t at = 12;
    bool have_fmt = false;
    while (at + 8 <= b.size()) {
        const uint32_t size = le(&b[at + 4], 4);
        const uint8_t* p = &b[at + 8];
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
            w.format_tag = int(le(p, 2));
            w.channels = int(le(p + 2, 2));
            w.sample_rate = int(le(p + 4, 4));
            w.bits = int(le(p + 14, 2));
            // In the extensible layout the sub-format GUID starts at byte 24 of the chunk, and its
            // first two bytes hold the format code.
            if (w.format_tag == 0xFFFE && size >= 40) w.sub_format = int(le(p + 24, 2));
            have_fmt = true;
        } else if (std::memcmp(&b[at], "fact", 4) == 0 && size >= 4) {
            w.fact_frames = le(p, 4);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            w.data_size = size;
            // A stream of unknown length says so with the largest size: up to the end.
            const size_t n = size == 0xFFFFFFFFu ? b.size() - at - 8 : size;
            if (at + 8 + n > b.size()) return std::nullopt;
            w.data.assign(p, p + n);
            return have_fmt ? std::optional<wav_file>(w) : std::nullopt;
        }
        // Chunks are padded to an even length that the size field leaves out: a size of 5 moves on
        // by 8 + 5 + 1 = 14 bytes. Chunks of other kinds, such as JUNK, are skipped here too.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::vector<double> wav_file::samples() const {
    const bool is_float = format_tag == 3 || sub_format == 3;
    const size_t bps = static_cast<size_t>(bits / 8);
    // Channels stay interleaved, and an incomplete sample at the end is dropped. bits must be at
    // least 8, or this divides by zero.
    std::vector<double> v(data.size() / bps);
    for (size_t i = 0; i < v.size(); ++i) {
        const uint8_t* p = &data[i * bps];
        // Little-endian in the file, whatever the processor's byte order.
        uint64_t u = 0;
        for (size_t k = 0; k < bps; ++k) u |= uint64_t{p[k]} << (8 * k);
        if (is_float && bps == 4) {
            const auto bits32 = static_cast<uint32_t>(u);
            float f;
            std::memcpy(&f, &bits32, 4);
            v[i] = f;
        } else if (is_float && bps == 8) {
            std::memcpy(&v[i], &u, 8);
        } else {
            int64_t x = static_cast<int64_t>(u);
            // For 24 bits the shift is 40: 0xFFFFFF moves to the top of the word and comes back as
            // -1. Dividing by 2^23 then maps -8388608 to -1.0.
            x = (x << (64 - 8 * bps)) >> (64 - 8 * bps);  // sign-extend
            v[i] = static_cast<double>(x) / static_cast<double>(int64_t{1} << (8 * bps - 1));
        }
    }
    return v;
}

// Splits each line at its first ": ", so "a: b: c" gives key a with value "b: c". Lines without
// the separator are ignored, and a repeated key keeps its last value.
std::map<std::string, std::string> info_fields(const std::string& text) {
    std::map<std::string, std::string> m;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // The last line counts even without a newline at its end.
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) m[line.substr(0, colon)] = line.substr(colon + 2);
        at = nl + 1;
    }
    return m;
}

}  // namespace zeb_cli_test
