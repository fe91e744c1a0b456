// SPDX-License-Identifier: MIT
// Frame synchronisation and the decode loop behind mp3_decode.
#pragma once

#include <cstdint>

#include "zeb_mp3/mp3_api.h"
#include "stream/bit_reader.h"
#include "stream/frame_header.h"

namespace zeb {

// A frame decoder: decodes the instance's current frame into out, starting at
// sample *count (which the loop sets to 0) and advancing it by the samples written.
// Returns >= 0 on success, -1 when the frame is rejected.
using layer_decoder_fn = int (*)(mp3_decoder* d, uint8_t* out, int32_t* count);

// Indexed by layer (1..3); entry 0 is never called. The library passes its own
// decoders; tests pass stand-ins. frame_lost (when set) is called when a
// single-frame span is rejected before any decoder saw it, so that nothing kept
// from earlier frames (the Layer III reservoir) is used across the lost frame.
struct layer_decoder_table {
    layer_decoder_fn entry[4];
    void (*frame_lost)(mp3_decoder* d) = nullptr;
};

int decode_loop(mp3_decoder* d, mp3_buffers* io, const layer_decoder_table& decoders);

// What the loop does before a frame decoder runs: points the reader just past
// the header and CRC word of the frame at pos (which h describes), bounded to
// the frame, and records where the frame ends and how many bytes after it the
// decoder may read (those of the span in stream mode, none in single-frame mode).
void set_up_frame(frame_header& h, bit_reader& reader, const uint8_t* pos, int32_t bytes_after_frame);

}  // namespace zeb
