// SPDX-License-Identifier: MIT
// What the program costs over the decoder alone: each file is decoded from
// memory by the five calls ("core"), and converted by `zebmp3 decode FILE -o
// OUT` (run in process) into /dev/null ("null": the program's own work without
// the file system's), into a new WAV file in every sample format (a fresh name
// each run, removed after it is timed), and over the same file again ("over":
// the replaced file's pages are freed inside the run, as when a user converts
// twice). Every variant runs once per round, the rounds alternate, and the
// best and the median of the rounds are shown: the wall time, and the CPU time
// of the whole process (every thread). The output goes to a temporary folder
// (TMPDIR). Usage: zeb_cli_bench [-r ROUNDS] [-s] [FILE...] (-s: only the
// core, 16-bit to /dev/null and 16-bit to a new file; default FILEs:
// build/bench-inputs/*, made by bench/make_inputs.sh, else the bundled sample).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "cli.h"
#include "zeb_mp3/mp3_api.h"

namespace {

namespace fs = std::filesystem;
using zeb_bench::clock_kind;
using zeb_bench::median;
using zeb_bench::now_seconds;

struct cost {
    double wall = 0, cpu = 0;
};

template <typename F>
cost timed(F&& f) {
    const double c0 = now_seconds(clock_kind::process_cpu);
    const double t0 = now_seconds();
    f();
    return {now_seconds() - t0, now_seconds(clock_kind::process_cpu) - c0};
}

void core_decode(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    mp3_decoder* d = mp3_create(0);
    zeb_bench::decode_memory(d, data, out);
    mp3_destroy(d);
}

void cli_decode(const std::string& in, const std::string& out, const char* format) {
    const int rc = zeb::tools::run_cli({"decode", in, "-o", out, "-y", "-q", "-f", format});
    if (rc != 0) std::fprintf(stderr, "%s: exit %d\n", in.c_str(), rc);
}

struct variant {
    const char* name;
    const char* format;  // nullptr: the core decode
    int target;          // 0 /dev/null, 1 a new file, 2 the same file again
};
const variant variants[] = {
    {"core", nullptr, 0},  {"null s16", "s16", 0}, {"s16", "s16", 1},      {"s24", "s24", 1}, {"s32", "s32", 1},
    {"f32", "f32", 1},     {"f64", "f64", 1},      {"over s16", "s16", 2}, {"over f64", "f64", 2},
};
constexpr int variant_count = sizeof variants / sizeof variants[0];

double best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    // -s: the core, 16-bit to /dev/null and 16-bit to a new file only.
    int shown = variant_count;
    std::vector<char*> args(argv, argv + argc);
    args.erase(std::remove_if(args.begin() + 1, args.end(), [](const char* a) { return std::string(a) == "-s"; }),
               args.end());
    if (static_cast<int>(args.size()) != argc) shown = 3;
    zeb_bench::options opt = zeb_bench::parse_options(static_cast<int>(args.size()), args.data(), 15);
    const int rounds = opt.rounds;
    std::vector<std::string>& files = opt.files;
    if (files.empty()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("build/bench-inputs", ec)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        if (files.empty()) files.push_back("samples/demo.mp3");
    }
    std::string tmpl = (fs::temp_directory_path() / "zeb_cli_bench_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 1;
    std::vector<uint8_t> pcm(1 << 20);
    int serial = 0;
    for (const auto& f : files) {
        std::vector<uint8_t> data;
        if (!zeb_bench::read_file(f, data)) {
            std::fprintf(stderr, "%s: cannot read\n", f.c_str());
            continue;
        }
        data.insert(data.end(), 8, 0);
        const std::string again = tmpl + "/again.wav";
        std::vector<cost> runs[variant_count];
        for (int round = 0; round < rounds + 1; ++round) {
            for (int k = 0; k < shown; ++k) {
                const variant& v = variants[k];
                const std::string out = v.target == 0   ? std::string("/dev/null")
                                        : v.target == 1 ? tmpl + "/out" + std::to_string(serial++) + ".wav"
                                                        : again;
                const cost c = timed([&] {
                    if (v.format == nullptr) {
                        core_decode(data, pcm);
                    } else {
                        cli_decode(f, out, v.format);
                    }
                });
                if (v.target == 1) fs::remove(out);
                if (round > 0) runs[k].push_back(c);  // the first round warms up
            }
        }
        fs::remove(again);
        std::printf("%s (%d rounds; ms, then %% over the core's wall time)\n", fs::path(f).filename().c_str(), rounds);
        std::printf("  %-9s %18s %18s %18s %18s\n", "", "wall best", "wall median", "cpu best", "cpu median");
        std::vector<double> w[variant_count], c[variant_count];
        for (int k = 0; k < shown; ++k) {
            for (const cost& r : runs[k]) w[k].push_back(r.wall), c[k].push_back(r.cpu);
        }
        const double core_best = best(w[0]), core_median = median(w[0]);
        for (int k = 0; k < shown; ++k) {
            const double v[4] = {best(w[k]), median(w[k]), best(c[k]), median(c[k])};
            const double base[4] = {core_best, core_median, core_best, core_median};
            std::printf("  %-9s", variants[k].name);
            for (int i = 0; i < 4; ++i) std::printf(" %9.2f (%+5.1f%%)", v[i] * 1e3, (v[i] / base[i] - 1) * 100);
            std::printf("\n");
        }
    }
    fs::remove_all(tmpl);
    return 0;
}
