// SPDX-License-Identifier: MIT
#include "segment_decode.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace zeb::tools {

namespace {

// Shorter inputs decode serially: starting the threads and their readers
// would cost more than it saves.
constexpr int64_t min_seconds = 8;
// Chunks of at least this many samples per channel (1.5 s at 44.1 kHz), so
// that a seek's pre-roll of a few frames stays a small share of the work ...
constexpr int64_t min_chunk_samples = int64_t{1} << 16;
// A chunk's output is held until its turn to be written: at most this many
// samples per channel (12 s at 44.1 kHz, 8 MiB of stereo doubles) ...
constexpr int64_t max_chunk_samples = int64_t{1} << 19;
// ... and this many chunks per thread waiting or being decoded.
constexpr int64_t chunks_per_thread = 2;

struct reader_closer {
    void operator()(mp3_reader* r) const { mp3_reader_close(r); }
};
using reader_ptr = std::unique_ptr<mp3_reader, reader_closer>;

struct chunk {
    int64_t begin = 0, end = 0;  // timeline samples [begin, end); end INT64_MAX: to the end
    std::vector<uint8_t> bytes;
    int64_t samples = 0;
    int64_t rc = 0;  // the read that ended it early (0: the timeline's end), when samples < end - begin
    mp3_reader_stats stats = MP3_READER_STATS_INIT;  // what decoding this chunk added to its reader's counts
    bool ready = false;
};

// Where frames start in the timeline: sample 0, then first + k * step (the
// first frame may be trimmed by the encoder delay). Cutting there keeps every
// frame in one chunk, so the frame counts add up as one reader's do.
struct frame_grid {
    int64_t first = 0;
    int64_t step = 0;
};

bool probe_grid(const segment_plan& plan, frame_grid& grid) {
    int e = 0;
    const reader_ptr r(mp3_reader_open_file(plan.path.c_str(), &plan.options, &e));
    if (!r) return false;
    std::vector<double> frame_pcm(1152 * 2);
    mp3_reader_frame f = MP3_READER_FRAME_INIT;
    const int64_t n = mp3_reader_read_frame(r.get(), frame_pcm.data(), MP3_READER_F64, &f);
    if (n <= 0 || f.samples_per_frame <= 0) return false;
    grid.first = n;
    grid.step = f.samples_per_frame;
    return true;
}

// The start of the j-th frame at or after the one that holds sample s.
int64_t frame_start_after(const frame_grid& g, int64_t s, int64_t j) {
    const int64_t holding = s < g.first ? 0 : 1 + (s - g.first) / g.step;
    const int64_t k = holding + j;
    return k == 0 ? 0 : g.first + (k - 1) * g.step;
}

void add_stats(mp3_reader_stats& total, const mp3_reader_stats& part) {
    total.frames_decoded += part.frames_decoded;
    total.frames_damaged += part.frames_damaged;
    total.crc_mismatches += part.crc_mismatches;
    total.frames_skipped += part.frames_skipped;
    total.samples_clipped += part.samples_clipped;
    if (part.frames_damaged > 0) {
        total.last_damage_offset = part.last_damage_offset;
        total.last_damage_reason = part.last_damage_reason;
    }
    if (part.rate_change_offset >= 0) total.rate_change_offset = part.rate_change_offset;
}

// The counts a chunk added: after minus before (the offsets as they stand after).
mp3_reader_stats stats_delta(const mp3_reader_stats& before, const mp3_reader_stats& after) {
    mp3_reader_stats d = after;
    d.frames_decoded -= before.frames_decoded;
    d.frames_damaged -= before.frames_damaged;
    d.crc_mismatches -= before.crc_mismatches;
    d.frames_skipped -= before.frames_skipped;
    d.samples_clipped -= before.samples_clipped;
    return d;
}

class segment_run {
public:
    segment_run(const segment_plan& plan, const read_block_fn& read) : plan_(plan), read_(read) {}

    // Fills chunks_ from the plan; false when the frame grid cannot be found.
    bool plan_chunks();
    segment_outcome run(const write_block_fn& write, const std::function<void(int64_t)>& progress);

private:
    void work();
    void decode(chunk& c, reader_ptr& r, int64_t& at);

    const segment_plan& plan_;
    const read_block_fn& read_;
    std::vector<chunk> chunks_;
    std::mutex m_;
    std::condition_variable cv_;
    size_t next_ = 0;       // the next chunk a thread takes
    size_t delivered_ = 0;  // chunks written so far
    bool stop_ = false;
    // Buffers of chunks already written, kept for the next ones: fresh
    // megabytes each time would cost a page fault per page.
    std::vector<std::vector<uint8_t>> spare_;
};

bool segment_run::plan_chunks() {
    frame_grid grid;
    if (!probe_grid(plan_, grid)) return false;
    const int64_t threads = std::max(1, plan_.threads);
    int64_t frames = plan_.chunk_frames;
    if (frames <= 0) {
        // A few chunks per thread so that the last ones finish together, each
        // long enough that its seek's pre-roll is a small share of it.
        const int64_t total_frames = plan_.expected / grid.step + 1;
        frames = total_frames / (threads * 4);
        frames = std::max<int64_t>(frames, std::max<int64_t>(1, min_chunk_samples / grid.step));
        frames = std::min<int64_t>(frames, std::max<int64_t>(1, max_chunk_samples / grid.step));
    }
    const int64_t stop = plan_.limit == INT64_MAX ? INT64_MAX : plan_.start + plan_.limit;
    const int64_t expected_end = plan_.start + std::max<int64_t>(0, plan_.expected);
    int64_t begin = plan_.start;
    for (int64_t k = 1;; ++k) {
        const int64_t end = frame_start_after(grid, plan_.start, k * frames);
        // The last chunk reads on to the end, wherever that proves to be.
        if (end >= expected_end || end >= stop) {
            chunk last;
            last.begin = begin, last.end = stop;
            chunks_.push_back(std::move(last));
            return true;
        }
        chunk c;
        c.begin = begin, c.end = end;
        chunks_.push_back(std::move(c));
        begin = end;
    }
}

void segment_run::decode(chunk& c, reader_ptr& r, int64_t& at) {
    int e = 0;
    if (!r) {
        r.reset(mp3_reader_open_file(plan_.path.c_str(), &plan_.options, &e));
        if (!r) {
            c.rc = e != 0 ? e : MP3_READER_ERR_OPEN;
            return;
        }
        at = 0;  // a new reader stands at the start and needs no seek there
    }
    // The seek decodes the chunk's first frame already (and leaves its pre-roll
    // out of the counts).
    mp3_reader_stats before = MP3_READER_STATS_INIT, after = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r.get(), &before);
    if (at != c.begin) {
        if (const int rc = mp3_reader_seek(r.get(), c.begin)) {
            c.rc = rc;
            at = -1;
            return;
        }
    }
    while (c.samples < c.end - c.begin) {
        const int64_t n = read_(r.get(), std::min<int64_t>(4096, c.end - c.begin - c.samples), c.bytes);
        if (n <= 0) {
            c.rc = n;
            break;
        }
        c.samples += n;
    }
    mp3_reader_get_stats(r.get(), &after);
    c.stats = stats_delta(before, after);
    at = c.samples == c.end - c.begin ? c.end : -1;
}

void segment_run::work() {
    reader_ptr r;
    int64_t at = -1;  // where the reader stands, -1: unknown
    for (;;) {
        size_t k;
        {
            std::unique_lock<std::mutex> lock(m_);
            const size_t window = static_cast<size_t>(std::max(1, plan_.threads) * chunks_per_thread);
            cv_.wait(lock, [&] { return stop_ || next_ >= chunks_.size() || next_ < delivered_ + window; });
            if (stop_ || next_ >= chunks_.size()) return;
            k = next_++;
            if (!spare_.empty()) {
                chunks_[k].bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        chunk& c = chunks_[k];
        try {
            decode(c, r, at);
        } catch (const std::bad_alloc&) {
            c.bytes = std::vector<uint8_t>();
            c.rc = MP3_READER_ERR_MEMORY;
            at = -1;
        }
        std::lock_guard<std::mutex> lock(m_);
        c.ready = true;
        cv_.notify_all();
    }
}

segment_outcome segment_run::run(const write_block_fn& write, const std::function<void(int64_t)>& progress) {
    segment_outcome out;
    out.stats.last_damage_offset = -1;
    out.stats.rate_change_offset = -1;
    std::vector<std::thread> pool;
    const int threads = std::max(1, plan_.threads);
    for (int t = 0; t < threads; ++t) pool.emplace_back([this] { work(); });
    for (size_t k = 0; k < chunks_.size(); ++k) {
        chunk& c = chunks_[k];
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return c.ready; });
        }
        const bool complete = c.samples == c.end - c.begin;
        add_stats(out.stats, c.stats);
        if (!c.bytes.empty() && !write(c.bytes.data(), c.bytes.size())) {
            out.write_failed = true;
        } else {
            out.written += c.samples;
            if (progress) progress(out.written);
        }
        c.bytes.clear();
        std::lock_guard<std::mutex> lock(m_);
        spare_.push_back(std::move(c.bytes));
        delivered_ = k + 1;
        if (out.write_failed || !complete) {
            out.read_rc = c.rc;
            stop_ = true;
        }
        cv_.notify_all();
        if (stop_) break;
    }
    for (std::thread& t : pool) t.join();
    return out;
}

}  // namespace

bool worth_segmenting(const segment_plan& plan, int rate) {
    if (plan.threads <= 1 || rate <= 0 || plan.expected < min_seconds * rate) return false;
    // Frames left out for their rate are counted as a reader walks past them,
    // which a seek over them does not: such inputs go serially, so the counts
    // in the messages stay those of one reader.
    if (plan.options.skip_rate_change) return false;
    return plan.limit == INT64_MAX || plan.limit >= min_seconds * rate;
}

segment_outcome decode_segments(const segment_plan& plan, const read_block_fn& read, const write_block_fn& write,
                                const std::function<void(int64_t)>& progress) {
    segment_run run(plan, read);
    // Where the frames start cannot be learnt (a first frame that does not
    // decode): nothing has been written, and the caller decodes serially.
    if (!run.plan_chunks()) return segment_outcome{};
    segment_outcome out = run.run(write, progress);
    out.started = true;
    return out;
}

}  // namespace zeb::tools
