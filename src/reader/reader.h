// SPDX-License-Identifier: MIT
// The reader instance and the stages that work on it. Only mp3_api.h is seen
// of the decoder; everything here is built on its five calls.
#pragma once

#include <cstdint>
#include <vector>

#include "host_header.h"
#include "zeb_mp3/mp3_api.h"
#include "zeb_mp3/mp3_reader.h"
#include "reader_index.h"
#include "reader_scan.h"
#include "reader_source.h"

namespace zeb::reader {

// Largest frame a header describes (Layer II, 160 kbit/s at 8 kHz, padded).
constexpr int max_frame_bytes = 2881;
constexpr int max_frame_samples = 1152 * 2;
// Bytes of Layer III main data that give a decoder started cold the whole bit
// reservoir of every later frame: main_data_begin reaches back at most 511.
constexpr int reservoir_reach = 512;
// Frames looked at when the stream is opened (channels, the start of the reservoir).
constexpr int open_frames = 128;
constexpr int64_t open_bytes = 60000;

// A frame of the decoded sequence, its bytes kept for the decoder.
struct staged_frame {
    walk_state at;
    host::mpeg_header h{};
    uint32_t bytes = 0;
    bool truncated = false;
    uint8_t data[max_frame_bytes + 8];
};

enum class seq_result { frame = 1, end = 0, rate_change = 2 };

}  // namespace zeb::reader

struct mp3_reader final : zeb::reader::tag_sink {
    zeb::reader::input in;
    zeb::reader::scanner sc;
    zeb::reader::frame_index idx;
    mp3_reader_options opt = MP3_READER_OPTIONS_INIT;

    // The stream, fixed at open.
    zeb::host::mpeg_header ref{};  // the first audio frame
    int out_channels = 2;
    int64_t audio_end = INT64_MAX;
    mp3_reader_info info = MP3_READER_INFO_INIT;
    std::vector<mp3_reader_tag> tags;

    // The timeline: decoded samples [skip, skip + length), length -1 for all.
    int64_t skip = 0;
    int64_t length = -1;
    int64_t tag_frames = -1;  // frames the LAME tag's count covers; the end trim holds within them
    bool end_trim = false;

    // Walking the sequence of audio frames.
    zeb::reader::walk_state ws;
    bool index_walk = true;           // record walked frames in the index
    int64_t skipped_upto = -1;        // offset up to which frames at other rates were counted

    // Decoding.
    mp3_decoder* dec = nullptr;
    zeb::reader::staged_frame* cur = nullptr;   // next frame to decode
    zeb::reader::staged_frame* nxt = nullptr;   // the one after it (for the decoder's look-ahead)
    bool cur_valid = false;
    bool seq_done = false;            // the sequence has no frame after cur
    int end_code = 0;                 // what reads return at the end: 0 or MP3_READER_ERR_RATE_CHANGE
    int64_t count_from = 0;           // frames from this number on count in the stats
    int64_t preroll_from = 0;         // a seek's pre-roll: the first frame decoded as from the start,
    int64_t preroll_ok = 0;           // and how many frames from there up to the target decoded
    int64_t preroll_ok_stereo = 0;    // (two-channel ones)

    // The decoded frame not yet delivered.
    double pcm[zeb::reader::max_frame_samples];
    int pend_channels = 0;
    int64_t pend_first = 0, pend_count = 0;  // in samples per channel within pcm
    mp3_reader_frame pend_frame = MP3_READER_FRAME_INIT;
    int64_t tpos = 0;                 // timeline position of the next sample
    bool ended = false;
    int state = 0;                    // 0 or MP3_READER_ERR_FAILED
    mp3_reader_stats stats = MP3_READER_STATS_INIT;

    void tag(int kind, int version, int64_t offset, int64_t size) override;
    ~mp3_reader() override;
};

namespace zeb::reader {

// Stages (reader_tags.cpp, reader_info.cpp, reader_decode.cpp, reader_seek.cpp).
void find_end_tags(mp3_reader& r);
int open_stream(mp3_reader& r);
void restart_walk(mp3_reader& r, const walk_state& s);
// The next frame of the sequence into f (bytes copied). Returns a seq_result or an error.
int walk_next(mp3_reader& r, staged_frame& f);
int slots_of(const host::mpeg_header& h);
int main_bytes(const host::mpeg_header& h);
// Decodes frames until one has samples for the timeline (pending), or the end.
// Returns 1, 0 at the end, or an error code.
int fill_pending(mp3_reader& r, void* direct, int64_t direct_room);
// Starts decoding at frame state s with a fresh decoder (see reader_seek.cpp).
int seek_to(mp3_reader& r, int64_t sample);
int reset_decoding(mp3_reader& r, const walk_state& from, int dummies);
// Decodes f with d; true on success. out receives the samples (or silence).
// single: d is in single-frame mode, which takes the frame's bytes alone.
bool decode_staged(mp3_decoder* d, bool single, staged_frame& f, const staged_frame* next, double* out);
void describe(const staged_frame& f, mp3_reader_frame& out);

}  // namespace zeb::reader
