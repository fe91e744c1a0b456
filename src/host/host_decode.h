// Drives the library over a scanned in-memory input, through the public API
// only: feeds the audio frames (tags and the information frame removed) in
// stream or single-frame mode, learns which frames failed, widens mono frames to
// the stream's largest channel count, substitutes silence for failed frames so
// that timing and length hold, and applies the gapless trim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host_gapless.h"
#include "host_scan.h"
#include "mp3_api.h"

namespace zeb::host {

// The library calls the driver uses; the default is the library itself, tests
// pass stand-ins to check the driver's accounting.
struct decoder_api {
    mp3_decoder* (*create)(int mode);
    void (*destroy)(mp3_decoder* d);
    int (*decode)(mp3_decoder* d, mp3_buffers* io);
    void (*flush)(mp3_decoder* d);
};
const decoder_api& library_api();

enum class decode_mode { stream, frame };

struct decode_options {
    decode_mode mode = decode_mode::stream;
    bool gapless = true;
    // At a change of sampling rate: false stops the output there, true drops
    // the frames at other rates and goes on.
    bool skip_other_rates = false;
    const decoder_api* api = nullptr;  // nullptr: library_api()
};

struct decode_stats {
    size_t frames = 0;         // audio frames handed to the decoder
    size_t frames_failed = 0;  // of those, frames the decoder rejected (replaced by silence)
    size_t frames_dropped = 0; // frames at another sampling rate left out
    int64_t samples = 0;       // samples per channel delivered to the sink
    int channels = 0;          // channels delivered
    int sample_rate = 0;
};

// Receives n samples per channel, interleaved, channels as in decode_stats.
using pcm_sink = std::function<bool(const double* samples, size_t n)>;
// Called now and then with the audio bytes done and the total.
using progress_fn = std::function<void(size_t done, size_t total)>;

struct decode_plan {
    std::vector<frame_ref> frames;  // what will be decoded, in order
    int channels = 0;
    int sample_rate = 0;
    trim_window trim;
    int64_t samples = 0;            // samples per channel that the sink will receive
    size_t frames_dropped = 0;
    bool stops_at_rate_change = false;
};

// What decode() will do with this scan and these options.
decode_plan plan_decode(const stream_scan& s, const decode_options& o);

enum class decode_status {
    ok,
    no_decoder,      // mp3_create failed
    sink_failed,     // the sink returned false
};

// Decodes input p (the bytes that were scanned) according to the plan. The
// sink receives exactly plan.samples samples per channel unless it fails.
decode_status decode(const uint8_t* p, const decode_plan& plan, const decode_options& o,
                     const pcm_sink& sink, decode_stats& stats, const progress_fn& progress = {});

}  // namespace zeb::host
