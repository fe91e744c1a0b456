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
// Frames looked at when the stream is opened for its channels, within
// open_bytes of the first (which the input window keeps meanwhile).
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

// What the next step of the sequence of audio frames brought.
enum class seq_result { frame, end, rate_change };

// How a timeline ended: what reads return once it has.
enum class end_reason { end, rate_change };
inline end_reason end_of(seq_result s) { return s == seq_result::rate_change ? end_reason::rate_change : end_reason::end; }
inline int end_code(end_reason e) { return e == end_reason::rate_change ? MP3_READER_ERR_RATE_CHANGE : 0; }

// What filling the pending frame brought.
enum class fill_result {
    pending,  // a frame's samples for the timeline wait in pcm
    direct,   // a whole frame's samples went straight to the caller's buffer
    end,      // the timeline is over
};

// Where a reader stands. Reads move it along need_frame -> staged -> (staged
// ...) -> sequence_over -> ended; a seek puts it back at need_frame (or at
// ended); an error a read stops at leaves it in error, and reporting that error
// in failed, until a seek succeeds.
enum class reader_state {
    need_frame,     // no frame staged: the next step walks the sequence for one
    staged,         // cur holds the next frame of the sequence, more may follow
    sequence_over,  // the sequence has no frame after the last one decoded
    ended,          // the timeline is over: reads return end_code(end)
    error,          // a read stopped at error_code, which the next read returns
    failed,         // reads return MP3_READER_ERR_FAILED until a seek succeeds
};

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
    // The information frame's counts (-1: none), checked again against the
    // stream when a source's size becomes known only at its end.
    int64_t info_bytes = -1, info_frames = -1, info_offset = -1;
    bool open_gap = false;  // the frames walked at open do not follow one another (damage, junk)
    bool scanned = false;  // every frame was walked at open
    bool opened = false;

    // Walking the sequence of audio frames.
    zeb::reader::walk_state ws;
    // Per synthesis ring position, 1 + the two-channel frame that last wrote
    // channel 1's column there (0: none). After a walk restarts from an index
    // entry every position takes that entry's stereo_all: never later than the
    // truth, so a pre-roll chosen from it is long enough.
    int64_t ch1_writer[16] = {};
    bool index_walk = true;           // record walked frames in the index
    int64_t skipped_upto = -1;        // offset up to which frames at other rates were counted

    // Decoding.
    mp3_decoder* dec = nullptr;
    int32_t dec_free_slots = 0;       // free format: the slots of the last frame dec was given (0: none)
    zeb::reader::staged_frame* cur = nullptr;   // next frame to decode
    zeb::reader::staged_frame* nxt = nullptr;   // the one after it (for the decoder's look-ahead)
    zeb::reader::reader_state state = zeb::reader::reader_state::need_frame;
    zeb::reader::end_reason end = zeb::reader::end_reason::end;  // how the sequence ended (sequence_over, ended)
    int error_code = 0;               // in error: the mp3_reader_error to report
    int64_t count_from = 0;           // frames from this number on count in the stats
    int64_t preroll_from = 0;         // a seek's pre-roll: the first frame decoded as from the start,
    int64_t preroll_ok = 0;           // and how many frames from there up to the target decoded
    int64_t preroll_ok_stereo = 0;    // (two-channel ones)
    // Layer III frames in the pre-roll, and how many decoded: a rejected one
    // leaves the IMDCT overlap of an earlier one in use, which then must be in
    // the pre-roll too.
    int64_t preroll_l3 = 0, preroll_ok_l3 = 0;
    int64_t preroll_l3_stereo = 0, preroll_ok_l3_stereo = 0;  // the two-channel ones (channel 1's overlap)

    // The decoded frame not yet delivered.
    double pcm[zeb::reader::max_frame_samples];
    int pend_channels = 0;
    int64_t pend_first = 0, pend_count = 0;  // in samples per channel within pcm
    mp3_reader_frame pend_frame = MP3_READER_FRAME_INIT;
    int64_t tpos = 0;                 // timeline position of the next sample
    mp3_reader_stats stats = MP3_READER_STATS_INIT;
    bool bitrates_mixed = false;      // a frame walked so far has another bit-rate index than the first
    int64_t end_frames = -1;          // once a walk has reached the end: the frames and the
    int64_t end_samples = -1;         // samples decoded up to it

    void tag(int kind, int version, int64_t offset, int64_t size) override;
    int64_t end_read(const zeb::reader::input& in) override;  // reader_info.cpp
    ~mp3_reader() override;
};

namespace zeb::reader {

// Stages (reader_tags.cpp, reader_info.cpp, reader_decode.cpp, reader_seek.cpp).
void find_end_tags(mp3_reader& r);
// Reports the tags that end the n bytes at tail (the stream's last, from offset
// `from` on); returns where the audio ends before them.
int64_t take_end_tags(mp3_reader& r, const uint8_t* tail, size_t n, int64_t from);
// The first frames, the information frame, the channels, info and the
// timeline. Returns 0 or an mp3_reader_error.
int open_stream(mp3_reader& r);
void restart_walk(mp3_reader& r, const walk_state& s);
// The next step of the sequence: a frame into f (bytes copied), its end, or a
// change of rate. Returns 0 or an mp3_reader_error.
int walk_next(mp3_reader& r, staged_frame& f, seq_result& what);
int slots_of(const host::mpeg_header& h);
int main_bytes(const host::mpeg_header& h);
// Decodes frames until one has samples for the timeline, or the timeline ends.
// A frame that fits whole into direct (direct_room samples per channel, the
// output's channels, in format) goes there: decoded there in f64, converted
// there as it is checked in f32, and in the integer formats when nothing
// clips. Returns 0 or an mp3_reader_error.
int fill_pending(mp3_reader& r, void* direct, int64_t direct_room, fill_result& got,
                 int format = MP3_READER_F64);
// Ends the timeline for reason e.
void end_timeline(mp3_reader& r, end_reason e);
// Moves to timeline sample `sample` (see reader_seek.cpp). Returns 0 or an mp3_reader_error.
int seek_to(mp3_reader& r, int64_t sample);
// A fresh decoder, fed `dummies` silent frames, and the sequence walked again
// from frame state `from`. Returns 0 or MP3_READER_ERR_DECODER.
int reset_decoding(mp3_reader& r, const walk_state& from, int dummies);
// Feeds d `frames` silent frames of 18 time slots each, moving its synthesis
// ring by 2 per frame (modulo 16) from where it stands.
void feed_silence(mp3_decoder* d, int frames);
// Starts d afresh on the free-format frame f: it learns f's length from a
// silent frame of f's header and length, its ring left where the walk's phase
// has it at f.
void teach_free_format(mp3_decoder* d, const staged_frame& f);
// Decodes f with d; true on success. out receives the samples (or silence).
// single: d is in single-frame mode, which takes the frame's bytes alone.
// flushed (when given) is set when the decoder had to be started afresh.
bool decode_staged(mp3_decoder* d, bool single, staged_frame& f, const staged_frame* next, double* out,
                   bool* flushed = nullptr);
void describe(const staged_frame& f, mp3_reader_frame& out);

// The channel rule: the largest channel count among the frames that count,
// those with a neighbour of the same count in the walk. Others with a larger
// count are suspects, which count only if they decode without damage.
class channel_vote {
public:
    static constexpr int max_suspects = 8;
    void add(int64_t number, int channels);  // the frames in walk order
    int finish();                             // the largest count that counts so far
    int64_t suspect[max_suspects];
    int suspects = 0;

private:
    struct seen {
        int64_t number;
        int channels;
    };
    void decide(bool agreed, const seen& s);
    seen a_{}, b_{};  // the last two frames
    int n_ = 0;
    int most_ = 1;
};
// Whether frame `number` decodes without damage after the frames before it
// (a fresh decoder; used while the stream is opened).
bool decodes_clean(mp3_reader& r, int64_t number);

// Damage beyond the decoder's own (reader_damage.cpp).
struct frame_outcome {
    int status = MP3_READER_FRAME_OK;  // mp3_reader_damage
    bool crc_mismatch = false;         // the CRC word was checked and did not match
    bool converted = false;            // a clean frame written to direct_out's area too (clips counted)
};
// A whole frame's place in the caller's area, in f32 or an integer format.
struct direct_out {
    int format;
    void* out;
};
// Decodes f as decode_staged() does, with the CRC check that options.crc asks
// for and the overload check; damaged frames leave silence in out. With `to`,
// a clean frame is also converted there (its clipped samples counted in the
// stats): the conversion's range check stands for the overload check, whose
// limit lies far outside the range, and only a frame that clips is looked at
// again; the f32 conversion makes the overload check as it goes.
frame_outcome decode_checked(mp3_reader& r, staged_frame& f, const staged_frame* next, double* out,
                             const direct_out* to = nullptr);
// Records what a walked frame tells of the whole stream (the bit rate changes).
void note_walked(mp3_reader& r, const staged_frame& f);
// The walk has reached the end of the stream (or the rate change): the
// information states the frames, the exact length and the bit rate.
void settle_info(mp3_reader& r);
// States in info what reaching the end has shown.
void apply_end(mp3_reader& r);
// The bit rate over the audio bytes (first audio frame to the end of the audio)
// for a length of `frames` frames, rounded; -1 when the size is unknown.
int average_bitrate(const mp3_reader& r, int64_t frames);
// The timeline's length for `decoded` samples decoded from the start (reader_info.cpp).
int64_t timeline_length(const mp3_reader& r, int64_t decoded);

}  // namespace zeb::reader
