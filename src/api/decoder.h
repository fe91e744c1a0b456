// The decoder instance: every piece of per-stream state, in one zero-fillable
// record. Each stage's fields are documented by the stage that owns them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "stream/bit_reader.h"
#include "stream/frame_header.h"
#include "synth/synth.h"

// Largest Layer III frame main data (1441 - 4 - 9 = 1428) after the largest
// reach-back (511), with room to spare; bytes past the fill read as zero.
inline constexpr int32_t main_data_reservoir_size = 2568;

struct mp3_decoder {
    zeb::bit_reader reader;           // positioned after header and CRC of the current frame
    zeb::frame_header header;         // the current frame
    int32_t single_frame;             // mode argument of mp3_create; nonzero: single-frame mode
    int32_t stream_verified;          // a header was confirmed by the one after its frame
    int32_t synchronised;             // header holds the header at the current input position
    uint8_t main_data_reservoir[main_data_reservoir_size];  // Layer III bit reservoir
    int32_t overlap_select[2];        // per channel: the overlap set holding the previous granule
    double overlap_buffers[2][2][576];  // [set][channel] IMDCT overlap halves
    zeb::synth_state synth;           // synthesis ring position and history
};

// Zero-filling is a valid construction and the host may move the block bytewise.
static_assert(std::is_standard_layout_v<mp3_decoder>);
static_assert(std::is_trivially_copyable_v<mp3_decoder>);
