// SPDX-License-Identifier: MIT
// The scale-factor band layout that several Layer III stages read.
#pragma once

#include <cstdint>

namespace zeb {

// Scale-factor band layout of one sample_rate_index (72 integers).
struct sfb_row {
    int32_t long_bounds[23];     // long band bounds in lines: 0, ..., 576
    int32_t long_widths[22];     // long band widths in lines
    int32_t short_bounds3[14];   // short band bounds times 3: positions in the window-interleaved block, 0, ..., 576
    int32_t short_widths[13];    // short band widths per window
};
static_assert(sizeof(sfb_row) == 72 * sizeof(int32_t));

// Indexed by sample_rate_index 0..8 (44100, 48000, 32000, 22050, 24000, 16000,
// 11025, 12000, 8000 Hz).
extern const sfb_row sfb_table[9];

}  // namespace zeb
