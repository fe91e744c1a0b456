// SPDX-License-Identifier: MIT
#include "cli.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <thread>

#include "decode_job.h"
#include "exit_codes.h"
#include "host_wav.h"
#include "info_cmd.h"
#include "zeb_mp3/mp3_api.h"
#include "terminal_io.h"

namespace zeb::tools {

namespace {

const char usage_head[] =
    "Usage: zebmp3 decode IN... [-o OUT | -d DIR] [options]   decode to WAV (or raw PCM)\n"
    "       zebmp3 info IN... [--json]                        describe\n"
    "       zebmp3 --help | --version\n"
    "\n"
    "IN is a .mp3, .mp2 or .mp1 file, or - for standard input. OUT defaults to IN\n"
    "with the extension .wav (.raw with --raw), in DIR with -d; - (standard output)\n"
    "when IN is -. OUT ending in .raw (or .pcm) gives raw PCM, other names WAV.\n"
    "\n"
    "Decode options:\n"
    "  -o, --output OUT      output file (one input only), - for standard output\n"
    "  -d, --dir DIR         outputs into folder DIR\n"
    "  -y, --overwrite       replace existing output files (default: refuse)\n"
    "  -f, --format FMT      s16 (default), s24, s32, f32 or f64\n"
    "      --raw             headerless little-endian PCM instead of WAV\n"
    "      --start T         begin at T: seconds (1.5) or samples (66150s)\n"
    "      --end T           stop before T\n"
    "      --length T        stop after T (instead of --end)\n"
    "      --no-gapless      keep encoder delay and padding (default: trim them\n"
    "                        as the LAME tag says)\n"
    "      --mode MODE       stream (default) or frame: single-frame decoding\n"
    "      --rate-change ACT stop (default): end the output where the sampling\n"
    "                        rate changes; skip: leave out frames at other rates\n"
    "      --strict          damaged or truncated frames fail the file (exit 6)\n"
    "  -j, --jobs N          decode N files at once (default: one per core);\n"
    "                        one long file: decode it on N threads\n"
    "  -q, --quiet           no progress, summary or warnings\n"
    "\n"
    "Info options:\n"
    "      --json            a JSON object per file (an array for several)\n"
    "\n"
    "Exit codes (a batch gives the highest of its files'):\n";

std::string usage_text() {
    std::string t = usage_head;
    for (const exit_code_entry& e : exit_codes) {
        char b[128];
        std::snprintf(b, sizeof b, "  %d  %s\n", static_cast<int>(e.code), e.meaning);
        t += b;
    }
    return t;
}

int usage_error(const std::string& text) {
    std::fprintf(stderr, "zebmp3: error: %s\nTry 'zebmp3 --help'.\n", text.c_str());
    return exit_usage;
}

struct options {
    bool info = false;
    bool json = false;
    std::vector<std::string> inputs;
    std::string out, dir;
    bool out_set = false;
    int jobs = 0;  // 0: the default
    decode_request base;
};

int parse(const std::vector<std::string>& args, options& o) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        decode_request& d = o.base;
        if (a == "-o" || a == "--output") {
            if (!value(v)) return usage_error("-o needs a file name");
            o.out = v;
            o.out_set = true;
        } else if (a == "-d" || a == "--dir") {
            if (!value(v) || v.empty()) return usage_error("-d needs a folder");
            o.dir = v;
        } else if (a == "-f" || a == "--format") {
            if (!value(v) || !host::parse_sample_format(v, d.format)) {
                return usage_error("--format takes s16, s24, s32, f32 or f64");
            }
        } else if (a == "--raw") {
            d.raw = true;
        } else if (a == "--no-gapless") {
            d.keep_all = true;
        } else if (a == "--mode") {
            if (!value(v) || (v != "stream" && v != "frame")) return usage_error("--mode takes stream or frame");
            d.single_frame = v == "frame";
        } else if (a == "--rate-change") {
            if (!value(v) || (v != "stop" && v != "skip")) return usage_error("--rate-change takes stop or skip");
            d.skip_rate_change = v == "skip";
        } else if (a == "--start" || a == "--end" || a == "--length") {
            time_point_arg& t = a == "--start" ? d.start : a == "--end" ? d.end : d.length;
            if (!value(v) || !parse_time(v, t)) {
                return usage_error(a + " takes seconds (1.5) or samples with the suffix s (66150s)");
            }
        } else if (a == "--strict") {
            d.strict = true;
        } else if (a == "-y" || a == "--overwrite") {
            d.overwrite = true;
        } else if (a == "-j" || a == "--jobs") {
            if (!value(v) || v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(v) < 1) {
                return usage_error("-j takes a number of jobs (1 or more)");
            }
            o.jobs = std::stoi(v);
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "-q" || a == "--quiet") {
            d.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else {
            o.inputs.push_back(a);
        }
    }
    if (o.inputs.empty()) return usage_error("no input file given");
    if (std::count(o.inputs.begin(), o.inputs.end(), std::string("-")) > 1) {
        return usage_error("standard input (-) can be given once");
    }
    if (o.base.end.set && o.base.length.set) return usage_error("--end and --length exclude each other");
    if (!o.info) {
        if (o.out_set && o.inputs.size() > 1) return usage_error("-o takes one input; use -d for several");
        if (o.out_set && !o.dir.empty()) return usage_error("-o and -d exclude each other");
    }
    return exit_ok;
}

int run_info(const options& o) {
    int worst = exit_ok;
    const bool many = o.inputs.size() > 1;
    if (o.json && many) std::fputs("[\n", stdout);
    for (size_t k = 0; k < o.inputs.size(); ++k) {
        const info_result r = describe_file(o.inputs[k], o.json);
        std::fputs(r.log.c_str(), stderr);
        worst = std::max(worst, r.code);
        if (o.json) {
            std::fputs(r.text.c_str(), stdout);
            std::fputs(many && k + 1 < o.inputs.size() ? ",\n" : "\n", stdout);
        } else if (!r.text.empty()) {
            if (k > 0) std::fputs("\n", stdout);
            std::fputs(r.text.c_str(), stdout);
        }
    }
    if (o.json && many) std::fputs("]\n", stdout);
    std::fflush(stdout);
    return worst;
}

int run_decode(const options& o) {
    std::vector<decode_request> jobs;
    std::set<std::string> outputs;
    for (const std::string& in : o.inputs) {
        decode_request rq = o.base;
        rq.in = in;
        rq.out = o.out_set ? o.out : default_output(in, rq.raw, o.dir);
        if (!rq.raw && rq.out != "-" && raw_by_name(rq.out)) rq.raw = true;
        const std::string key = rq.out == "-" ? rq.out : std::filesystem::path(rq.out).lexically_normal().string();
        if (!outputs.insert(key).second) return usage_error("two inputs would both be written to '" + rq.out + "'");
        jobs.push_back(rq);
    }
    const bool batch = jobs.size() > 1;
    if (!batch) jobs[0].progress = !jobs[0].quiet && isatty(fileno(stderr)) != 0;
    // One input: -j N decodes its timeline on N threads (a long file only).
    if (!batch && o.jobs > 1) jobs[0].segments = o.jobs;

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(jobs.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs) : batch ? cores : 1);
    std::vector<decode_result> results(jobs.size());
    std::vector<char> done(jobs.size(), 0);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            const size_t k = next.fetch_add(1);
            if (k >= jobs.size()) return;
            decode_result r;
            try {
                r = decode_file(jobs[k]);
            } catch (const std::bad_alloc&) {
                r.code = exit_internal;
                r.log = "zebmp3: error: out of memory\n";
            } catch (const std::exception& e) {
                r.code = exit_internal;
                r.log = std::string("zebmp3: error: internal error: ") + e.what() + "\n";
            }
            std::lock_guard<std::mutex> lock(m);
            results[k] = std::move(r);
            done[k] = 1;
            cv.notify_all();
        }
    };
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    if (workers <= 1) work();

    // Messages in the order of the inputs, each file's as soon as it is done.
    int worst = exit_ok;
    size_t failed = 0;
    double audio_seconds = 0;
    for (size_t k = 0; k < jobs.size(); ++k) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done[k] != 0; });
        const decode_result& r = results[k];
        lock.unlock();
        std::fputs(r.log.c_str(), stderr);
        worst = std::max(worst, r.code);
        failed += r.code != exit_ok;
        if (r.sample_rate > 0) audio_seconds += static_cast<double>(r.samples) / r.sample_rate;
    }
    for (std::thread& t : pool) t.join();
    if (batch && !o.base.quiet) {
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        char b[256];
        std::snprintf(b, sizeof b, "zebmp3: %zu files, %zu ok, %zu failed; %.1f s of audio in %.2f s (%zu jobs)\n",
                      jobs.size(), jobs.size() - failed, failed, audio_seconds, took, workers);
        std::fputs(b, stderr);
    }
    std::fflush(stdout);
    return worst;
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("no command given");
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help" || a == "help") {
            std::fputs(usage_text().c_str(), stdout);
            return exit_ok;
        }
        if (a == "-V" || a == "--version") {
            std::printf("zebmp3 %d.%d.%d (ZEB_MP3 library)\n", ZEB_MP3_VERSION_MAJOR, ZEB_MP3_VERSION_MINOR,
                        ZEB_MP3_VERSION_PATCH);
            return exit_ok;
        }
    }
    if (args[0] != "decode" && args[0] != "info") return usage_error("unknown command '" + args[0] + "'");
    try {
        options o;
        o.info = args[0] == "info";
        if (const int rc = parse(args, o)) return rc;
        return o.info ? run_info(o) : run_decode(o);
    } catch (const std::bad_alloc&) {
        std::fputs("zebmp3: error: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zebmp3: error: internal error: %s\n", e.what());
    }
    return exit_internal;
}

}  // namespace zeb::tools
