// SPDX-License-Identifier: MIT
#include "cli.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

#include "cli_options.h"
#include "decode_job.h"
#include "display_text.h"
#include "exit_codes.h"
#include "info_cmd.h"
#include "output_file.h"
#include "processors.h"
#include "progress.h"
#include "zeb_mp3/mp3_api.h"

namespace zeb::tools {

namespace {

// Turns an argument list into an exit code. run_cli answers help and version itself and has
// parse_command_line fill a cli_options for the rest; run_info then describes the inputs one after
// another, while run_decode builds one request per input, has check_collisions compare them, and
// decodes a single one directly or several through run_batch. In a batch, workers hand results to
// the calling thread under one mutex and report progress through the meters, and the calling
// thread alone prints. The result for several inputs is the highest code of them.
int run_info(const cli_options& o) {
    int worst = exit_ok;
    const bool many = o.inputs.size() > 1;
    const bool escape_text = !o.json && is_terminal(stdout);
    const bool escape_log = is_terminal(stderr);
    // One input gives a bare JSON object and several an array, so the brackets and the commas
    // below depend on the same flag: with three inputs, commas follow the first and the second.
    if (o.json && many) std::fputs("[\n", stdout);
    for (size_t k = 0; k < o.inputs.size(); ++k) {
        const info_result r = describe_file(o.inputs[k], o.json, escape_text, escape_log, o.base.crc);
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

// Two jobs that would write the same file, or a job that would replace another
// job's input, however the paths are spelt (., .., symlinks, absolute paths):
// refused before anything starts. A job's output that is its own input is that
// job's refusal (exit 7), as for a single file.
int check_collisions(const std::vector<decode_request>& jobs, bool escape) {
    auto name = [&](const std::string& p) {
        return p == "-" ? std::string("standard output") : "'" + (escape ? escaped_for_terminal(p) : p) + "'";
    };
    std::vector<output_file::key> outs, ins;
    for (const decode_request& j : jobs) {
        // The keys are made once per job; the loops below compare keys, not spellings.
        outs.push_back(output_file::key_of(j.out, true));
        ins.push_back(output_file::key_of(j.in, false));
    }
    for (size_t a = 0; a < jobs.size(); ++a) {
        for (size_t b = 0; b < jobs.size(); ++b) {
            if (a == b) continue;
            // Equal outputs are symmetric, so each pair is tested once (0 with 1, not 1 with 0).
            // The input test below needs both orders, since either job's output may be the other's
            // input.
            if (b > a && outs[a] == outs[b]) {
                return usage_error("the outputs of " + name(jobs[a].in) + " and " + name(jobs[b].in) + " are the same file (" +
                                   name(jobs[a].out) + ", " + name(jobs[b].out) + "); nothing was written");
            }
            if (ins[b].name.empty() && outs[a] == ins[b]) {
                return usage_error("the output of " + name(jobs[a].in) + ", " + name(jobs[a].out) + ", is the input " +
                                   name(jobs[b].in) + "; nothing was written");
            }
        }
    }
    return exit_ok;
}

// Runs the jobs on `workers` threads; the calling thread prints each job's
// messages in the order of the inputs and draws the batch's progress line.
int run_batch(std::vector<decode_request>& jobs, size_t workers, bool progress, bool terminal, bool quiet) {
    std::vector<decode_result> results(jobs.size());
    std::vector<char> done(jobs.size(), 0);
    // Each request keeps a pointer into this array, so it is allocated at its final size and must
    // outlive the threads, which are joined before the function returns.
    std::unique_ptr<job_meter[]> meters(new job_meter[jobs.size()]);
    int64_t total_bytes = 0;
    bool sizes_known = true;
    for (size_t k = 0; k < jobs.size(); ++k) {
        jobs[k].meter = &meters[k];
        std::error_code ec;
        const auto size = jobs[k].in == "-" ? 0 : std::filesystem::file_size(jobs[k].in, ec);
        // One input of unknown size, such as standard input, leaves the whole batch without a
        // fraction, as the total would be too small.
        if (jobs[k].in == "-" || ec) {
            sizes_known = false;
        } else {
            total_bytes += static_cast<int64_t>(size);
        }
    }
    std::mutex m;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            // Each index is handed out once. With 3 jobs and 2 workers the jobs take 0, 1 and 2,
            // and each worker ends on drawing 3 or 4.
            const size_t k = next.fetch_add(1);
            if (k >= jobs.size()) return;
            decode_result r;
            // An exception leaving a thread's function would end the program, and a job never
            // marked done would keep the printing loop waiting, so a failure becomes a result like
            // any other.
            try {
                r = decode_file(jobs[k]);
            } catch (const std::bad_alloc&) {
                r.code = exit_internal;
                r.log = "zebmp3: error: out of memory\n";
            } catch (const std::exception& e) {
                r.code = exit_internal;
                r.log = std::string("zebmp3: error: internal error: ") + e.what() + "\n";
            }
            // The lock covers the handover alone, so decoding runs in parallel; the result is in
            // place before done says so.
            std::lock_guard<std::mutex> lock(m);
            results[k] = std::move(r);
            done[k] = 1;
            cv.notify_all();
        }
    };
    progress_line bar(progress, terminal);
    std::vector<std::thread> pool;
    for (size_t w = 0; w < workers; ++w) pool.emplace_back(work);

    int worst = exit_ok;
    size_t failed = 0;
    double audio_seconds = 0;  // of the files that succeeded
    size_t printed = 0;  // jobs before this one are in the counts below
    auto draw = [&] {
        if (!bar.due()) return;
        double pending = 0;  // audio of the jobs not yet printed, done or running
        int64_t bytes = 0;
        for (size_t k = 0; k < jobs.size(); ++k) {
            // Relaxed loads are enough: the counts are for display only, and nothing else is read
            // on the strength of them.
            bytes += meters[k].input_bytes.load(std::memory_order_relaxed);
            const int rate = meters[k].sample_rate.load(std::memory_order_relaxed);
            // Printed jobs are already in audio_seconds and would count twice. A rate of 0 means
            // that nothing was reported yet, and must not be divided by; 441000 samples at 44100
            // add 10 seconds.
            if (k >= printed && rate > 0) pending += static_cast<double>(meters[k].samples.load(std::memory_order_relaxed)) / rate;
        }
        const double fraction = sizes_known && total_bytes > 0 ? static_cast<double>(bytes) / static_cast<double>(total_bytes) : -1;
        bar.show(batch_progress_text(printed, jobs.size(), audio_seconds + pending, bar.elapsed(), fraction));
    };
    // Messages in the order of the inputs, each file's as soon as it is done.
    for (size_t k = 0; k < jobs.size(); ++k) {
        // Waits for job k in steps of 100 ms and draws after each step without it. Later jobs that
        // finish first keep their messages in results until their turn.
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done[k] != 0; })) draw();
        const decode_result& r = results[k];
        // The reference stays good without the lock: results is never resized, and slot k is not
        // written again once done.
        lock.unlock();
        if (!r.log.empty()) {
            // The progress line is taken away first, so that the message does not run into it.
            bar.clear();
            std::fputs(r.log.c_str(), stderr);
        }
        printed = k + 1;
        worst = std::max(worst, r.code);
        if (r.code != exit_ok) {
            ++failed;
        } else if (r.sample_rate > 0) {
            audio_seconds += static_cast<double>(r.samples) / r.sample_rate;
        }
        draw();
    }
    // Every result is in by now, so the workers only have to find the indices used up. They refer
    // to locals of this function and must end before it does.
    for (std::thread& t : pool) t.join();
    bar.clear();
    if (!quiet) {
        char b[256];
        std::snprintf(b, sizeof b, "zebmp3: %zu files, %zu ok, %zu failed; %.1f s of audio in %.2f s (%zu job%s)\n",
                      jobs.size(), jobs.size() - failed, failed, audio_seconds, bar.elapsed(), workers,
                      workers == 1 ? "" : "s");
        std::fputs(b, stderr);
    }
    return worst;
}

int run_decode(const cli_options& o) {
    const bool err_terminal = is_terminal(stderr);
    const bool progress = !o.base.quiet && (o.progress_forced || err_terminal);
    std::vector<decode_request> jobs;
    for (const std::string& in : o.inputs) {
        decode_request rq = o.base;
        rq.in = in;
        rq.out = o.out_set ? o.out : default_output(in, rq.raw, o.dir);
        rq.escape_names = err_terminal;
        jobs.push_back(rq);
    }
    // Comes before any decoding, so a refused command line leaves no partial set of outputs.
    if (const int rc = check_collisions(jobs, err_terminal)) return rc;
    // A count of 0 means that -j was not given.
    const size_t wanted = o.jobs > 0 ? static_cast<size_t>(o.jobs) : available_processors();
    int rc;
    // A single job runs on the calling thread and draws its own progress; in a batch these fields
    // keep their base values, as run_batch draws one line for all.
    if (jobs.size() == 1) {
        decode_request& rq = jobs[0];
        rq.progress = progress;
        rq.progress_terminal = err_terminal;
        rq.immediate = true;
        // -j N on one input: its timeline decoded on N threads (a long file only).
        if (o.jobs > 1) rq.segments = o.jobs;
        const decode_result r = decode_file(rq);
        std::fputs(r.log.c_str(), stderr);
        rc = r.code;
    } else {
        // More workers than files would find nothing to do: 3 files with -j 8 run on 3 threads.
        rc = run_batch(jobs, std::min(jobs.size(), wanted), progress, err_terminal, o.base.quiet);
    }
    std::fflush(stdout);
    return rc;
}

// The error_code form reports an unreadable path as false instead of throwing, which matters
// because run_cli calls this outside its try block.
bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Expects the arguments without the program's name: args[0] is the command.
int run_cli(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("no command given");
    const std::string& first = args[0];
    if (first == "-h" || first == "--help" || first == "help") {
        std::fputs(usage_text().c_str(), stdout);
        return exit_ok;
    }
    if (first == "-V" || first == "--version" || first == "version") {
        std::printf("zebmp3 %d.%d.%d (ZEB_MP3 library)\n", ZEB_MP3_VERSION_MAJOR, ZEB_MP3_VERSION_MINOR,
                    ZEB_MP3_VERSION_PATCH);
        return exit_ok;
    }
    if (first != "decode" && first != "info") {
        const std::string shown = is_terminal(stderr) ? escaped_for_terminal(first) : first;
        // Catches a forgotten command: a file name in its place gets the decode line to type
        // instead.
        if (is_file(first)) {
            return usage_error("unknown command '" + shown + "'; did you mean 'zebmp3 decode " + shown + "'?");
        }
        return usage_error("unknown command '" + shown + "'");
    }
    try {
        cli_options o;
        o.info = first == "info";
        int code = exit_ok;
        switch (parse_command_line(args, o, &code)) {
            case parse_outcome::help:
                std::fputs(usage_text().c_str(), stdout);
                return exit_ok;
            case parse_outcome::version:
                // Recurses once only, as the test for --version above answers it before any
                // parsing.
                return run_cli({"--version"});
            case parse_outcome::error:
                return code;
            case parse_outcome::run:
                break;
        }
        return o.info ? run_info(o) : run_decode(o);
    } catch (const std::bad_alloc&) {
        std::fputs("zebmp3: error: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zebmp3: error: internal error: %s\n", e.what());
    }
    return exit_internal;
}

}  // namespace zeb::tools
