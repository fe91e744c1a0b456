// SPDX-License-Identifier: MIT
// The Layer III bit reservoir: main data that later frames may point back to.
//
// A frame's granules begin main_data_begin bytes before the frame's own main
// data, in bytes earlier frames left behind. open_main_data joins those bytes
// and the frame's main data into one bounded reader; keep_main_data then keeps
// exactly what the next frame may point back to.
#pragma once

#include <cstdint>

#include "stream/bit_reader.h"
#include "stream/frame_header.h"

namespace zeb {

// Largest Layer III frame main data (1441 - 4 - 9 = 1428) after the largest
// reach-back (511), with room to spare; bytes past the fill read as zero.
inline constexpr int32_t main_data_reservoir_size = 2568;

struct l3_reservoir {
    uint8_t main_data_reservoir[main_data_reservoir_size];
    int32_t reservoir_fill;  // valid bytes at the start of main_data_reservoir
};

// One frame's main data as open_main_data found it.
struct l3_main_data {
    bit_reader reader;           // the granules' main data, bounded to exactly the valid bytes
    int32_t present;             // 0: the reservoir does not reach back main_data_begin bytes
    const uint8_t* frame_main;   // the frame's main data: after the side information to the frame's end
    int32_t frame_main_bytes;
    int32_t main_data_begin;
    int32_t appended;            // bytes of frame_main copied into the reservoir
};

// Drops everything kept: the next frame cannot reach back.
inline void empty_reservoir(l3_reservoir& rv) {
    rv.reservoir_fill = 0;
}

// The granules' main data of a frame: the last main_data_begin kept bytes
// followed by the frame's own. When main_data_begin reaches back further than
// what is kept, present is 0 and the reader is empty.
l3_main_data open_main_data(l3_reservoir& rv, const uint8_t* frame_main, int32_t frame_main_bytes,
                            int32_t main_data_begin);

// Keeps what the frame after this one may point back to. Stream mode: exactly
// the main_data_begin of the frame at h.next_frame, read from the
// h.bytes_after_frame bytes there (nothing when they do not start a Layer III
// header, or when it reaches back further than the main data known so far).
// Single-frame mode (no look-ahead): the last bytes, up to the largest
// reach-back.
void keep_main_data(l3_reservoir& rv, const l3_main_data& md, const frame_header& h, int32_t single_frame);

}  // namespace zeb
