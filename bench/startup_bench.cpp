// SPDX-License-Identifier: MIT
// Start-up cost: the first mp3_create in a process (it builds the shared
// tables) and the first reader open, each in a fresh process per sample, so
// that nothing is warm but what the dynamic loader has already done. With a
// command after `--`, also the wall time of running it (e.g. the CLI on a
// one-frame file) from fork to exit. Medians and the spread over the samples.
//
// Usage: zeb_startup_bench [--samples N] [FILE] [-- COMMAND ARG...]
// FILE (default samples/demo.mp3 beside the build) is what the reader opens.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "zeb_mp3/mp3_api.h"
#include "zeb_mp3/mp3_reader.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// Runs measure() in a child process and returns what it wrote back (seconds).
template <typename F>
double in_fresh_process(F measure) {
    int fd[2];
    if (pipe(fd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const double t = measure();
        const ssize_t n = write(fd[1], &t, sizeof t);
        _exit(n == sizeof t ? 0 : 1);
    }
    close(fd[1]);
    double t = -1;
    if (pid < 0 || read(fd[0], &t, sizeof t) != sizeof t) t = -1;
    close(fd[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return t;
}

double run_command(char** argv) {
    const auto start = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    return seconds_since(start);
}

struct summary {
    double median, low, high;
};

summary summarise(const std::vector<double>& v) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return {zeb_bench::median(v), *low, *high};
}

void report(const char* what, const std::vector<double>& v) {
    if (v.empty()) return;
    const summary s = summarise(v);
    std::printf("%-34s %9.3f ms  (min %.3f, max %.3f)\n", what, s.median * 1e3, s.low * 1e3, s.high * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 31;
    std::string file = ZEB_BENCH_DEMO_FILE;
    char** command = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            if (i + 1 < argc) command = argv + i + 1;
            break;
        }
        if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
            samples = std::max(1, std::atoi(argv[++i]));
        } else {
            file = argv[i];
        }
    }
    std::vector<uint8_t> data;
    if (!zeb_bench::read_file(file, data) || data.empty()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 2;
    }

    std::vector<double> create, second, reader, command_times;
    for (int s = 0; s < samples; ++s) {
        // Alternating the kinds of sample spreads the machine's noise over all.
        create.push_back(in_fresh_process([] {
            const auto t = clock_type::now();
            mp3_decoder* d = mp3_create(0);
            const double elapsed = seconds_since(t);
            mp3_destroy(d);
            return elapsed;
        }));
        second.push_back(in_fresh_process([] {
            mp3_destroy(mp3_create(0));
            const auto t = clock_type::now();
            mp3_decoder* d = mp3_create(0);
            const double elapsed = seconds_since(t);
            mp3_destroy(d);
            return elapsed;
        }));
        reader.push_back(in_fresh_process([&data] {
            const auto t = clock_type::now();
            mp3_reader* r = mp3_reader_open_memory(data.data(), data.size(), nullptr, nullptr);
            const double elapsed = seconds_since(t);
            if (r == nullptr) return -1.0;
            mp3_reader_close(r);
            return elapsed;
        }));
        if (command != nullptr) command_times.push_back(run_command(command));
    }
    std::printf("%d fresh processes per line; reader input %s (%zu bytes)\n", samples, file.c_str(), data.size());
    report("first mp3_create", create);
    report("second mp3_create", second);
    report("first reader open (memory)", reader);
    if (command != nullptr) {
        std::string line = "command:";
        for (char** a = command; *a != nullptr; ++a) line += std::string(" ") + *a;
        std::printf("%s\n", line.c_str());
        report("  fork to exit", command_times);
    }
    return 0;
}
