// SPDX-License-Identifier: MIT
// Frame synchronisation over the input window: finds the next frame from a
// position, with the rules the reader relies on everywhere (sequential reading,
// seeking, scanning ahead), so that all of them see the same frames.
#pragma once

#include <cstdint>

#include "host_header.h"
#include "reader_source.h"

namespace zeb::reader {

struct found_frame {
    int64_t offset = 0;
    host::mpeg_header h{};
    uint32_t bytes = 0;      // bytes present: frame_length, or fewer when truncated
    bool truncated = false;  // the input ends inside the frame
    bool info = false;       // an information frame (Xing/Info/VBRI): no audio
    const uint8_t* data = nullptr;  // the frame's bytes, valid until the next fetch
};

// Receives the tags met inside the audio (ID3v2 between frames), and hears
// when the end of a source whose size was unknown has been read.
struct tag_sink {
    virtual void tag(int kind, int version, int64_t offset, int64_t size) = 0;
    // The source's size has just become known (its end was read; the window
    // holds its last bytes unless they were read past): returns where the
    // audio ends, before the tags found there.
    virtual int64_t end_read(const input& in) = 0;
    virtual ~tag_sink() = default;
};

// What a search for the next frame found.
enum class scan_result { frame, end };

class scanner {
public:
    // Bytes looked at from a candidate: the largest frame plus the next header.
    static constexpr size_t look = 4096;
    // A source whose size is unknown (a pipe) is read this far ahead, so that
    // it knows its end, and the tags there that fit in it, before the frames
    // near them are taken: it then takes the frames a seekable source takes.
    // (Its output lags its input by as much.)
    static constexpr size_t ahead = 16 * 1024;
    // Whether an ID3v2 tag's size runs past the end of the stream is judged
    // within this many bytes from its header, on every kind of source alike
    // (so a forward-only one never needs to go back): a larger tag whose end
    // lies further than that is skipped as its size says.
    static constexpr size_t tag_reach = input::capacity / 2;

    // Starts at offset; locked when a frame is known to start there, with the
    // free-format slots it was found with (0: learn them anew). A frame found
    // there is taken as an earlier walk took it, whatever frame the scanner saw
    // last: a walk from a frame finds the same frames every time.
    void start(int64_t offset, bool locked, int free_slots = 0) {
        pos_ = offset;
        locked_ = locked;
        have_prev_ = false;
        free_slots_ = free_slots;
        free_stream_known_ = false;
    }
    // The free-format slots of the last frame found (0 when it is not free format).
    int free_slots() const { return free_slots_; }
    void set_end(int64_t audio_end) { audio_end_ = audio_end; }
    int64_t audio_end() const { return audio_end_; }
    // Frames are looked for only before limit (INT64_MAX: to the end of the audio).
    void set_limit(int64_t limit) { limit_ = limit; }
    // Whether the last walk stopped at the limit rather than at the audio's end.
    bool at_limit() const { return limit_ < audio_end_ && pos_ >= limit_; }
    int64_t position() const { return pos_; }

    // Finds the next frame (into f) or the end of the audio. Returns 0 or an mp3_reader_error.
    int next(input& in, found_frame& f, tag_sink* tags, scan_result& what);

    int64_t free_format_headers = 0;

private:
    int fetch(input& in, int64_t at, size_t n, const uint8_t*& p, size_t& avail, tag_sink* tags);
    // Whether a header of another kind than the last frame's, at pos_, stands
    // (see reader_scan.cpp). Returns 0 or a fetch error.
    int new_kind_stands(input& in, const host::mpeg_header& h, bool& stands) const;

    // The header at p, parsed (a stream's frames repeat one or two header
    // words, padding apart: their parses are kept).
    host::header_status parse_at(const uint8_t* p, host::mpeg_header& h);

    int64_t pos_ = 0;
    int64_t audio_end_ = INT64_MAX;  // where trailing tags begin (or the end)
    int64_t limit_ = INT64_MAX;
    bool locked_ = false;            // the previous frame ended at pos_
    host::mpeg_header prev_{};       // the last frame accepted
    bool have_prev_ = false;
    // Free format: the slots of the stream in hand, learned from the distance to
    // the next header and kept while free-format frames follow one another.
    int free_slots_ = 0;
    host::mpeg_header free_stream_{};
    bool free_stream_known_ = false;  // false after a restart with known slots
    struct parsed_header {
        uint32_t word = 0;  // 0: none (no header word is 0)
        host::header_status status = host::header_status::invalid;
        host::mpeg_header h{};
    };
    parsed_header parsed_[2];
    int parsed_next_ = 0;
};

}  // namespace zeb::reader
