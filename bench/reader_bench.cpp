// SPDX-License-Identifier: MIT
// The reader's cost over the decoder alone: each file is decoded from memory by
// the five calls (large spans, as a host that loads the file would) and by the
// reader (every decoded sample, f64, s16, s24 and s32), alternately several
// times; the best runs are compared (f64 over the core, the integer formats
// over f64). Also the time of a seek to a random place with one
// read of a frame's worth after it. Usage: zeb_reader_bench [--rounds N]
// [FILE...] (15 rounds; default files: the Layer III conformance vectors and
// the bundled sample).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "zeb_mp3/mp3_api.h"
#include "zeb_mp3/mp3_reader.h"

namespace {

using zeb_bench::now_seconds;

double core_once(const std::vector<uint8_t>& data, std::vector<uint8_t>& out, long long& samples) {
    const double start = now_seconds();
    mp3_decoder* d = mp3_create(0);
    samples = zeb_bench::decode_memory(d, data, out) / 8;
    mp3_destroy(d);
    return now_seconds() - start;
}

double reader_once(const std::vector<uint8_t>& data, int format, std::vector<uint8_t>& out, long long& samples) {
    const double start = now_seconds();
    mp3_reader_options o = MP3_READER_OPTIONS_INIT;
    o.keep_all = 1;  // the same samples as the decoder alone
    mp3_reader* r = mp3_reader_open_memory(data.data(), data.size(), &o, nullptr);
    samples = 0;
    if (r == nullptr) return 0;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    int64_t n;
    while ((n = mp3_reader_read(r, out.data(), 4096, format)) > 0) samples += n * info.channels;
    mp3_reader_close(r);
    return now_seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    const zeb_bench::options opt = zeb_bench::parse_options(argc, argv, 15);
    std::vector<std::string> files = opt.files;
    if (files.empty()) {
        const char* env = std::getenv("ZEB_MP3_VECTORS");
        const std::filesystem::path dir = env ? env : "../shared/vectors";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() == ".bit" && (name.rfind("l3-", 0) == 0 || name.rfind("M2L3", 0) == 0) &&
                name != "l3-he_free.bit") {
                files.push_back(e.path().string());
            }
        }
        std::sort(files.begin(), files.end());
        files.push_back("samples/demo.mp3");
    }
    std::vector<uint8_t> out(1 << 20);
    std::printf("%-20s %10s %9s %9s %7s %9s %7s %9s %7s %9s %7s %8s\n", "file", "samples", "core ms", "f64 ms",
                "f64 +%", "s16 ms", "/f64", "s24 ms", "/f64", "s32 ms", "/f64", "seek us");
    for (const auto& f : files) {
        std::vector<uint8_t> data;
        if (!zeb_bench::read_file(f, data)) {
            std::fprintf(stderr, "%s: cannot read\n", f.c_str());
            continue;
        }
        std::vector<uint8_t> padded = data;
        padded.insert(padded.end(), 8, 0);
        double core = 1e30, f64 = 1e30, s16 = 1e30, s24 = 1e30, s32 = 1e30;
        long long n_core = 0, n_f64 = 0, n_int = 0;
        for (int rep = 0; rep < opt.rounds; ++rep) {
            core = std::min(core, core_once(padded, out, n_core));
            f64 = std::min(f64, reader_once(data, MP3_READER_F64, out, n_f64));
            s16 = std::min(s16, reader_once(data, MP3_READER_S16, out, n_int));
            s24 = std::min(s24, reader_once(data, MP3_READER_S24, out, n_int));
            s32 = std::min(s32, reader_once(data, MP3_READER_S32, out, n_int));
        }
        // Seeks: to random places, each followed by one read of 1152 samples.
        double seek_us = 0;
        {
            mp3_reader* r = mp3_reader_open_memory(data.data(), data.size(), nullptr, nullptr);
            mp3_reader_info info = MP3_READER_INFO_INIT;
            mp3_reader_get_info(r, &info);
            uint32_t x = 12345;
            const int seeks = 200;
            const double start = now_seconds();
            for (int i = 0; i < seeks && info.total_samples > 0; ++i) {
                x = x * 1664525u + 1013904223u;
                mp3_reader_seek(r, int64_t(x % uint32_t(info.total_samples)));
                mp3_reader_read(r, out.data(), 1152, MP3_READER_F64);
            }
            seek_us = (now_seconds() - start) / seeks * 1e6;
            mp3_reader_close(r);
        }
        auto over = [&](double t) { return (t / f64 - 1) * 100; };
        std::printf("%-20s %10lld %9.3f %9.3f %6.1f%% %9.3f %6.1f%% %9.3f %6.1f%% %9.3f %6.1f%% %8.0f%s\n",
                    std::filesystem::path(f).filename().c_str(), n_core, core * 1e3, f64 * 1e3,
                    (f64 / core - 1) * 100, s16 * 1e3, over(s16), s24 * 1e3, over(s24), s32 * 1e3, over(s32), seek_us,
                    n_f64 < n_core ? "  (reader: fewer samples)" : "");
    }
    return 0;
}
