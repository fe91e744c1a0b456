// Splits a whole in-memory input into tags, frames and foreign bytes, the way the
// host needs it before decoding: where the audio is, which frames it holds, the
// information frame, a truncated last frame, free-format frame lengths, and where the sampling
// rate changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host_header.h"
#include "host_tags.h"
#include "host_xing.h"

namespace zeb::host {

struct frame_ref {
    size_t offset;  // in the whole input
    mpeg_header header;
};

struct stream_scan {
    std::vector<tag_info> tags;       // in input order
    std::vector<frame_ref> frames;    // audio frames, the information frame excluded
    std::optional<info_frame> info;   // the first frame, when it is an information frame
    std::optional<frame_ref> info_ref;
    size_t audio_begin = 0;           // input range between leading and trailing tags
    size_t audio_end = 0;
    size_t foreign_bytes = 0;         // bytes in the audio range that belong to no frame or tag
    size_t truncated_bytes = 0;       // bytes of an incomplete last frame (0 when none)
    size_t free_format_headers = 0;   // free-format headers with no next header of their stream
    size_t extra_info_frames = 0;     // later information frames (concatenated files), skipped
    // Index in frames of the first frame whose sampling rate differs from the
    // first frame's, when there is one.
    std::optional<size_t> rate_change;
    int max_channels = 0;             // over the frames before any rate change
    bool channels_vary = false;
};

// Scans n bytes at p. Frames are accepted when they follow the previous frame
// directly or, after foreign bytes, when the header one frame length further on
// belongs to the same stream (or the data ends there).
stream_scan scan_stream(const uint8_t* p, size_t n);


}  // namespace zeb::host
