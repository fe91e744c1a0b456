// SPDX-License-Identifier: MIT
// One input decoded to one output through the reader, with bounded memory:
// the WAV (or raw) output, its sizes exact or patched, the cut, the damage
// policy and the messages. Jobs share nothing and run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host_wav.h"

namespace zeb::tools {

// A position given on the command line: seconds ("1.5") or samples ("66150s").
struct time_point_arg {
    bool set = false;
    bool in_samples = false;
    double seconds = 0;
    int64_t samples = 0;
    int64_t at(int rate) const;  // in samples at that rate
};
// Parses a time_point_arg; false when the text is not one.
bool parse_time(const std::string& text, time_point_arg& t);

// What a running job has done, for the thread that draws a batch's progress.
struct job_meter {
    std::atomic<int64_t> input_bytes{0};  // bytes of the input read so far
    std::atomic<int64_t> samples{0};      // samples per channel written so far
    std::atomic<int> sample_rate{0};
};

struct decode_request {
    std::string in;
    std::string out;  // the output path ("-": standard output), decided by the caller
    host::sample_format format = host::sample_format::s16;
    bool raw = false;
    bool keep_all = false;      // --no-gapless
    bool single_frame = false;  // --mode frame
    bool skip_rate_change = false;
    bool strict = false;
    int crc = 0;                // --crc: an mp3_reader_crc
    bool overwrite = false;
    bool quiet = false;
    bool verbose = false;       // the stream information first, and each damaged frame
    int channels = 0;           // 0: the stream's; 1 or 2: mixed down or copied by the reader
    bool progress = false;      // a progress line on standard error
    bool progress_terminal = false;  // ... redrawn in place (standard error is a terminal)
    bool escape_names = false;  // messages go to a terminal: names with control characters escaped
    bool immediate = false;     // messages straight to standard error (a single job), not into log
    int segments = 1;           // threads for one long input (its timeline cut into chunks)
    job_meter* meter = nullptr; // updated as the job goes, when not null
    time_point_arg start, end, length;
};

struct decode_result {
    int code = 0;
    std::string log;            // the messages, lines ending in '\n' (empty when immediate)
    int64_t samples = 0;        // samples per channel written
    int sample_rate = 0;
    double seconds = 0;         // time taken
};

// "IN" with its extension replaced by .wav (.raw), in folder dir when not empty.
std::string default_output(const std::string& in, bool raw, const std::string& dir);
// Whether a name asks for raw output (its extension is .raw or .pcm).
bool raw_by_name(const std::string& path);

decode_result decode_file(const decode_request& rq);

// "m:ss.mmm" of a sample count.
std::string duration_text(int64_t samples, int rate);

}  // namespace zeb::tools
