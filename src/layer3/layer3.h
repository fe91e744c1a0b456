// SPDX-License-Identifier: MIT
// Layer III frame decoder, the state it keeps between frames, and its tables.
#pragma once

#include <cstdint>

#include "layer3/l3_hybrid.h"
#include "layer3/l3_reservoir.h"
#include "stream/bit_reader.h"
#include "stream/frame_header.h"
#include "synth/synth.h"

namespace zeb {

// Everything Layer III keeps from one frame to the next; zero-filled is the
// state of a fresh stream.
struct layer3_state {
    l3_reservoir reservoir;
    l3_overlap overlap[2];  // per channel
};

void build_layer3_tables();

// Decodes the frame described by h: fr reads from just after its header and
// CRC word, h.next_frame is the first byte after it. In stream mode the bytes
// after the frame (h.bytes_after_frame of them) tell what the next frame needs
// from the reservoir. Writes from sample *count on and advances *count; returns
// 0, or -1 when the frame is rejected.
int decode_layer3(layer3_state& st, const frame_header& h, bit_reader& fr, int32_t single_frame, synth_state& synth,
                  uint8_t* out, int32_t* count);

}  // namespace zeb
