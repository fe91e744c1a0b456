// SPDX-License-Identifier: MIT
// One long input decoded on several threads: the timeline is cut at frame
// starts into chunks, each decoded by its own reader after a sample-exact seek
// (which gives the samples a decode from the start gives), and the chunks are
// written in timeline order, so the output is byte for byte that of one reader
// reading straight through. A few chunks per thread are in flight at a time, so
// memory stays bounded whatever the length, and the output may be a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_reader.h"

namespace zeb::tools {

// Reads up to max samples per channel from r and appends them to bytes in the
// output's sample format (the reader counts clipped samples in its stats);
// returns what mp3_reader_read() returned. The serial decode uses the same function.
using read_block_fn = std::function<int64_t(mp3_reader* r, int64_t max, std::vector<uint8_t>& bytes)>;
// Writes bytes to the output; false stops the decode (the output failed).
using write_block_fn = std::function<bool(const uint8_t* p, size_t n)>;

struct segment_plan {
    std::string path;            // a regular file: every thread opens its own reader on it
    mp3_reader_options options = MP3_READER_OPTIONS_INIT;  // as the serial decode opens it
    int64_t start = 0;           // first timeline sample (the reader seeks there)
    int64_t limit = INT64_MAX;   // samples per channel to write at most
    int64_t expected = -1;       // the length from start that the stream states or suggests
    int threads = 1;
    int64_t chunk_frames = 0;    // frames per chunk; 0: chosen from the length and the threads
};

struct segment_outcome {
    bool started = false;     // false: nothing was decoded or written (decode serially instead)
    int64_t written = 0;      // samples per channel
    int64_t read_rc = 0;      // what ended the timeline: 0 at its end, or a reader error
    bool write_failed = false;
    mp3_reader_stats stats = MP3_READER_STATS_INIT;  // the decoding readers' counts, as one reader's
};

// Whether a decode of `plan` is worth splitting: more than one thread, a
// stated length of at least a few seconds at `rate`, and no frames to leave
// out for their rate.
bool worth_segmenting(const segment_plan& plan, int rate);

// Decodes plan into write(), in order. `progress` (may be empty) hears the
// samples written so far, from the calling thread.
segment_outcome decode_segments(const segment_plan& plan, const read_block_fn& read, const write_block_fn& write,
                                const std::function<void(int64_t)>& progress);

}  // namespace zeb::tools
