// SPDX-License-Identifier: MIT
// A whole file decoded by the reader into one array of doubles, as a host
// that wants the file's samples in memory does: open the bytes in memory (with
// the scan, so the length is exact), read every sample, close. Two ways,
// alternately, round by round: into one array reused by every round, and into
// fresh memory for each round (mapped anew, so every page of the output is
// touched for the first time, as a host that returns new memory for each file
// pays). The JavaScript package's benchmark compares its decode() with both.
// Prints, per file: nanoseconds per output value (all channels), medians of
// the rounds, and the fresh rounds' page faults per 4 KiB of output.
// Usage: zeb_reader_array_bench [--rounds N] FILE...
// ZEB_MP3_TIER=NAME caps the kernel tier (as zeb_decode_bench).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <sys/resource.h>
#endif

#include "bench_common.h"
#include "dsp/dsp_tier.h"
#include "zeb_mp3/mp3_reader.h"

namespace {

using zeb_bench::median;
using zeb_bench::now_seconds;

long minor_faults() {
#if defined(__unix__)
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
#else
    return 0;
#endif
}

// Memory never touched before: a fresh mapping where the system has one.
double* fresh(size_t bytes) {
#if defined(__unix__)
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<double*>(p);
#else
    return static_cast<double*>(std::malloc(bytes));
#endif
}

void release(double* p, size_t bytes) {
#if defined(__unix__)
    munmap(p, bytes);
#else
    (void)bytes;
    std::free(p);
#endif
}

struct shape {
    int64_t samples = 0;  // per channel
    int channels = 0;
};

shape shape_of(const std::vector<uint8_t>& data) {
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.scan = 1;
    int error = 0;
    mp3_reader* r = mp3_reader_open_memory(data.data(), data.size(), &o, &error);
    shape s;
    if (r == nullptr) return s;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    s.channels = info.channels;
    std::vector<double> block(1152 * 2 * 16);
    int64_t n;
    while ((n = mp3_reader_read(r, block.data(), 1152 * 16, MP3_READER_F64)) > 0) s.samples += n;
    mp3_reader_close(r);
    return s;
}

// Seconds of one open, read of every sample into out (room for cap samples
// per channel) and close; -1 when the file does not read as it did before.
double decode_once(const std::vector<uint8_t>& data, double* (*get)(size_t), double* reused, const shape& s,
                   long* faults) {
    const size_t bytes = static_cast<size_t>(s.samples) * static_cast<size_t>(s.channels) * sizeof(double);
    const long f0 = minor_faults();
    const double start = now_seconds();
    double* out = get != nullptr ? get(bytes) : reused;
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.scan = 1;
    int error = 0;
    int64_t got = -1;
    if (mp3_reader* r = mp3_reader_open_memory(data.data(), data.size(), &o, &error); r != nullptr && out != nullptr) {
        got = mp3_reader_read(r, out, s.samples, MP3_READER_F64);
        mp3_reader_close(r);
    }
    const double secs = now_seconds() - start;
    *faults = minor_faults() - f0;
    if (get != nullptr && out != nullptr) release(out, bytes);
    return got == s.samples ? secs : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const zeb_bench::options opt = zeb_bench::parse_options(argc, argv, 9);
    const int rounds = opt.rounds;
    const std::vector<std::string>& files = opt.files;
    if (files.empty()) {
        std::fprintf(stderr, "usage: zeb_reader_array_bench [--rounds N] FILE...\n");
        return 2;
    }
    if (const char* tier = std::getenv("ZEB_MP3_TIER"); tier != nullptr && *tier != 0 && !zeb::dsp_limit_tier(tier)) {
        std::fprintf(stderr, "ZEB_MP3_TIER: unknown tier '%s'\n", tier);
        return 2;
    }
    std::printf("file                       reused ns/v  fresh ns/v  fresh faults/page\n");
    for (const std::string& file : files) {
        std::vector<uint8_t> data;
        zeb_bench::read_file(file, data);
        const shape s = shape_of(data);
        if (s.samples <= 0) {
            std::fprintf(stderr, "%s: no samples\n", file.c_str());
            return 1;
        }
        const double values = double(s.samples) * s.channels;
        const double pages = values * sizeof(double) / 4096.0;
        std::vector<double> reused(static_cast<size_t>(values));
        std::vector<double> a, b, f;
        long faults = 0;
        decode_once(data, nullptr, reused.data(), s, &faults);  // warm
        for (int round = 0; round < rounds; ++round) {
            const double ta = decode_once(data, nullptr, reused.data(), s, &faults);
            const double tb = decode_once(data, fresh, nullptr, s, &faults);
            if (ta < 0 || tb < 0) {
                std::fprintf(stderr, "%s: read a different length\n", file.c_str());
                return 1;
            }
            a.push_back(ta * 1e9 / values);
            b.push_back(tb * 1e9 / values);
            f.push_back(double(faults) / pages);
        }
        const std::string name = file.substr(file.find_last_of('/') + 1);
        std::printf("%-26s %11.2f %11.2f %18.2f\n", name.substr(0, 26).c_str(), median(a), median(b), median(f));
    }
    return 0;
}
