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

// Receives the tags met inside the audio (ID3v2 between frames).
struct tag_sink {
    virtual void tag(int kind, int version, int64_t offset, int64_t size) = 0;
    virtual ~tag_sink() = default;
};

class scanner {
public:
    // Bytes looked at from a candidate: the largest frame plus the next header.
    static constexpr size_t look = 4096;

    // Starts at offset; locked when a frame is known to start there.
    void start(int64_t offset, bool locked) {
        pos_ = offset;
        locked_ = locked;
    }
    void set_end(int64_t audio_end) { audio_end_ = audio_end; }
    int64_t audio_end() const { return audio_end_; }
    int64_t position() const { return pos_; }

    // Finds the next frame. Returns 1 (frame), 0 (end of the audio) or an error code.
    int next(input& in, found_frame& f, tag_sink* tags);

    int64_t free_format_headers = 0;

private:
    int64_t pos_ = 0;
    int64_t audio_end_ = INT64_MAX;  // where trailing tags begin (or the end)
    bool locked_ = false;            // the previous frame ended at pos_
    host::mpeg_header prev_{};       // the last frame accepted
};

}  // namespace zeb::reader
