// SPDX-License-Identifier: MIT
// Runs the zebmp3 program as a subprocess and reads what it wrote.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zeb_cli_test {

struct program_result {
    int exit_code = -1;  // -1: did not exit normally (a crash)
    std::string out;     // standard output
    std::string err;     // standard error
};

// A fresh directory for one test's files, removed with the object.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Runs the program with args. Its standard input is empty, or the contents of
// pipe_in fed through a pipe.
program_result run_zebmp3(const std::vector<std::string>& args, const std::string& pipe_in = "");

// Runs a shell command line in which $Z is the program; returns its exit code
// (-1 when it did not exit normally) and its standard error.
program_result run_shell(const std::string& line);

// The program's command line (ZEBMP3_PROGRAM, then args) as execv takes it,
// built before a fork so that the child only execs.
class program_argv {
public:
    explicit program_argv(const std::vector<std::string>& args);
    program_argv(const program_argv&) = delete;
    program_argv& operator=(const program_argv&) = delete;
    [[noreturn]] void exec() const;  // execv, or _exit(127)

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Starts the program with the given descriptors as standard input, output and
// error (-1: /dev/null); returns its process id.
int spawn_zebmp3(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd = -1);
// Waits for it; the exit code (-1: killed) and its peak resident memory in KiB.
int wait_zebmp3(int pid, long* max_rss_kib = nullptr);
std::string quote(const std::string& s);

std::string data_path(const std::string& name);     // tests/cli/data/NAME
std::string sample_path(const std::string& name);   // samples/NAME
std::string vector_path(const std::string& name);   // conformance vector, "" when absent

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& data);

struct wav_file {
    int format_tag = 0;  // 1 PCM, 3 float, 0xFFFE extensible
    int sub_format = 0;  // extensible only: 1 PCM, 3 float
    int channels = 0;
    int sample_rate = 0;
    int bits = 0;
    uint32_t riff_size = 0;
    uint32_t data_size = 0;  // as the data chunk states it (0xFFFFFFFF: unknown)
    std::optional<uint32_t> fact_frames;
    std::vector<uint8_t> data;
    std::vector<double> samples() const;  // data as values, full scale 1.0
};
std::optional<wav_file> parse_wav(const std::vector<uint8_t>& bytes);

// "key: value" lines of `zebmp3 info`.
std::map<std::string, std::string> info_fields(const std::string& text);

}  // namespace zeb_cli_test
