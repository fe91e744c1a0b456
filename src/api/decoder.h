// SPDX-License-Identifier: MIT
// The decoder instance: every piece of per-stream state, in one zero-fillable
// record composed of the stages' own records.
#pragma once

#include <cstdint>
#include <type_traits>

#include "layer3/layer3.h"
#include "stream/bit_reader.h"
#include "stream/frame_header.h"
#include "synth/synth.h"

struct mp3_decoder {
    zeb::bit_reader reader;           // positioned after header and CRC of the current frame
    zeb::frame_header header;         // the current frame
    int32_t single_frame;             // mode argument of mp3_create; nonzero: single-frame mode
    int32_t stream_verified;          // a header was confirmed by the one after its frame
    int32_t synchronised;             // header holds the header at the current input position
    zeb::layer3_state layer3;         // bit reservoir and IMDCT overlap
    // Free format: slots per frame learned from the distance between two headers
    // (0 = not known), and the header bits of the stream they belong to
    // (free_format_key_mask). Forgotten when the search skips a byte, and by flush.
    int32_t free_slots;
    uint32_t free_key;
    // Stream mode: the kind (stream_kind) of the last header confirmed after a
    // search, 0 before the first, and its free-format slots (0 when it has a bit
    // rate). A header of another kind found by a search needs more confirmation
    // (see the decode loop). Kept by flush.
    uint32_t locked_kind;
    int32_t locked_slots;
    zeb::synth_state synth;           // synthesis ring position and history
};

// Zero-filling is a valid construction and the host may move the block bytewise.
static_assert(std::is_standard_layout_v<mp3_decoder>);
static_assert(std::is_trivially_copyable_v<mp3_decoder>);
