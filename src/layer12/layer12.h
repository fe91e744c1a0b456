// SPDX-License-Identifier: MIT
// Layer I and Layer II frame decoders.
#pragma once

#include <cstdint>

#include "stream/bit_reader.h"
#include "stream/frame_header.h"
#include "synth/synth.h"

namespace zeb {

// Decode the frame described by h, whose fields after the header and CRC word
// br reads, into out from sample *count on, advancing *count by the samples
// written. Return 0, or -1 when the frame is rejected (then the output written
// so far is not counted by the caller).
int decode_layer1(const frame_header& h, bit_reader& br, synth_state& synth, uint8_t* out, int32_t* count);
int decode_layer2(const frame_header& h, bit_reader& br, synth_state& synth, uint8_t* out, int32_t* count);

}  // namespace zeb
