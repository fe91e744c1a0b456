// SPDX-License-Identifier: MIT
// What the benchmark programs share: their command line (rounds and files),
// the clocks, reading a file, the median of the rounds, and decoding a stream
// held in memory through the five calls.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_api.h"

namespace zeb_bench {

enum class clock_kind {
    wall,         // a steady clock
    thread_cpu,   // the calling thread's processor time: others' time slices left out
    process_cpu,  // the processor time of the whole process, every thread
};

// Seconds on the given clock; the wall clock where the system has no such
// processor clock.
inline double now_seconds(clock_kind k = clock_kind::wall) {
#if defined(CLOCK_THREAD_CPUTIME_ID) && defined(CLOCK_PROCESS_CPUTIME_ID)
    if (k != clock_kind::wall) {
        timespec t{};
        clock_gettime(k == clock_kind::thread_cpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
#else
    (void)k;
#endif
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The middle value (the mean of the two middle ones for an even count); 0
// when there is none.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n & 1) ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The whole file into data; false when it cannot be opened.
inline bool read_file(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

struct options {
    int rounds = 0;
    bool cpu = false;  // --cpu, where the program takes it
    std::vector<std::string> files;
};

// `--rounds N` (or `-r N`, at least 1), `--cpu` where take_cpu, and the files.
inline options parse_options(int argc, char** argv, int default_rounds, bool take_cpu = false) {
    options o;
    o.rounds = default_rounds;
    for (int i = 1; i < argc; ++i) {
        if (take_cpu && std::strcmp(argv[i], "--cpu") == 0) {
            o.cpu = true;
        } else if ((std::strcmp(argv[i], "--rounds") == 0 || std::strcmp(argv[i], "-r") == 0) && i + 1 < argc) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            o.files.emplace_back(argv[i]);
        }
    }
    return o;
}

// The whole of data (which ends in the 8-byte end-of-stream margin) through
// d in spans of 64 KiB, as a host that holds the file calls, into out
// (reused); returns the output bytes.
inline long long decode_memory(mp3_decoder* d, const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    size_t pos = 0;
    long long bytes_out = 0;
    for (;;) {
        mp3_buffers io{data.data() + pos, static_cast<int32_t>(std::min<size_t>(data.size() - pos, 1 << 16)), 0,
                       out.data(), static_cast<int32_t>(out.size()), 0};
        mp3_decode(d, &io);
        pos += static_cast<size_t>(io.in_used);
        bytes_out += io.out_used;
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    return bytes_out;
}

}  // namespace zeb_bench
