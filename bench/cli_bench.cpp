// SPDX-License-Identifier: MIT
// What the program costs over the decoder alone: each file is decoded from
// memory by the five calls, and converted by `zebmp3 decode FILE -o OUT.wav`
// (run in process, the output a file in a temporary folder) in every sample
// format; beside it the program's former loop (the reader's doubles converted
// by the host module, then written). The best of several alternating runs are
// compared; "null" is s16 into /dev/null, the program's own work without the
// file system's (which takes the rest of the "s16" column: the page cache
// receiving the file). Usage: zeb_cli_bench [FILE...] (default: build/bench-inputs/*,
// made by bench/make_inputs.sh, else the bundled sample).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "host_wav.h"
#include "zeb_mp3/mp3_api.h"
#include "zeb_mp3/mp3_reader.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

double core_once(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    const auto start = clock_type::now();
    mp3_decoder* d = mp3_create(0);
    size_t pos = 0;
    for (;;) {
        mp3_buffers io{data.data() + pos, static_cast<int32_t>(std::min<size_t>(data.size() - pos, 1 << 16)), 0,
                       out.data(), static_cast<int32_t>(out.size()), 0};
        mp3_decode(d, &io);
        pos += static_cast<size_t>(io.in_used);
        if (io.in_used == 0 && io.out_used == 0) break;
    }
    mp3_destroy(d);
    return seconds_since(start);
}

double cli_once(const std::string& in, const std::string& out, const char* format) {
    const auto start = clock_type::now();
    const int rc = zeb::tools::run_cli({"decode", in, "-o", out, "-y", "-q", "-f", format});
    const double t = seconds_since(start);
    if (rc != 0) std::fprintf(stderr, "%s: exit %d\n", in.c_str(), rc);
    return t;
}

// The program's loop before it converted through the reader: doubles from the
// reader, converted one by one by the host module, then written.
double former_once(const std::string& in, const std::string& out) {
    const auto start = clock_type::now();
    mp3_reader* r = mp3_reader_open_file(in.c_str(), nullptr, nullptr);
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (r == nullptr || f == nullptr) std::abort();
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r, &info);
    std::vector<double> pcm(4096 * 2);
    std::vector<uint8_t> bytes;
    uint64_t clipped = 0;
    int64_t n;
    while ((n = mp3_reader_read(r, pcm.data(), 4096, MP3_READER_F64)) > 0) {
        bytes.clear();
        zeb::host::convert_samples(pcm.data(), static_cast<size_t>(n * info.channels), zeb::host::sample_format::s16,
                                   bytes, clipped);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
    mp3_reader_close(r);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("build/bench-inputs", ec)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        if (files.empty()) files.push_back("samples/demo.mp3");
    }
    std::string tmpl = (fs::temp_directory_path() / "zeb_cli_bench_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 1;
    const std::string out = tmpl + "/out.wav";
    static const char* const formats[] = {"s16", "s24", "s32", "f32", "f64"};
    std::printf("%-22s %9s %11s %10s", "file", "core ms", "former s16", "null");
    for (const char* f : formats) std::printf(" %9s", f);
    std::printf("   (program ms, then %% over the core)\n");
    std::vector<uint8_t> pcm(1 << 20);
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", f.c_str());
            continue;
        }
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        data.insert(data.end(), 8, 0);
        double core = 1e30, former = 1e30, null = 1e30, cli[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
        for (int rep = 0; rep < 9; ++rep) {
            core = std::min(core, core_once(data, pcm));
            former = std::min(former, former_once(f, out));
            null = std::min(null, cli_once(f, "/dev/null", "s16"));
            for (int k = 0; k < 5; ++k) cli[k] = std::min(cli[k], cli_once(f, out, formats[k]));
        }
        std::printf("%-22s %9.2f %6.2f %+4.0f%% %5.2f %+3.0f%%", fs::path(f).filename().c_str(), core * 1e3,
                    former * 1e3, (former / core - 1) * 100, null * 1e3, (null / core - 1) * 100);
        for (double c : cli) std::printf(" %5.2f %+3.0f%%", c * 1e3, (c / core - 1) * 100);
        std::printf("\n");
    }
    fs::remove_all(tmpl);
    return 0;
}
