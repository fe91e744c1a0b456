// SPDX-License-Identifier: MIT
// Process-wide tables of the synthesis filterbank, built once by build_synth_tables()
// (declared in synth.h) and read-only afterwards.
#pragma once

#include <cstdint>

namespace zeb {

// 65536 * D[i] * (-1)^floor(i/64), i = 0..256, D the synthesis window of
// ISO/IEC 11172-3 Table 3-B.3. The sign factor makes the stored curve smooth;
// for i = 257..511 the same expression equals entry 512 - i.
extern const int32_t window_prototype[257];

// DCT butterfly factors, stage s = 0..4, entry j < (16 >> s):
// 1 / (2 cos((2j + 1) pi / (64 >> s))).
extern const double* const dct_cos[5];
// The factors of stages 0..3 for the four-lane DCT, whose vector k holds
// elements 2k and 2k + 1 of both channels, the odd element first when k is
// odd: entry [s][k] of a vector in the lower half of its block is
// (c(e0), c(e0), c(e1), c(e1)) with e0, e1 its elements' indices in the block.
// Other entries are zero. Aligned for whole-vector loads.
alignas(32) extern double dct_cos_quad[4][16][4];
// The factors of stages 0..2 for the eight-lane DCT, whose vector K holds the
// four-lane form's vectors 2K and 2K + 1, the odd one first when K is odd:
// entry [s][K] is their dct_cos_quad entries side by side.
alignas(64) extern double dct_cos_oct[3][8][8];
// The one-channel four-lane DCT's factors: stage s (blocks of 32 >> s), vector
// v, lane l of the element mono_dct_element(v, l), the factor of its block's
// lower partner (its products' factor, whichever of the two it is).
alignas(32) extern double dct_cos_mono[4][8][4];
// Element of lane l of vector v in the one-channel four-lane DCT: with the
// element's bits b4..b0, v = b4 b3 b2 and l = (b0 ^ b1) + 2 (b1 ^ b2), so that
// the partners of the first three stages share a lane.
constexpr int mono_dct_element(int v, int l) {
    const int b2 = v & 1, b1 = ((l >> 1) & 1) ^ b2, b0 = (l & 1) ^ b1;
    return 4 * v + 2 * b1 + b0;
}

// 17 rows k of 32: entries 32k + m and 32k + 16 + m both hold -D[32m + k],
// m = 0..15. The duplicate lets the window sum start a row at any ring offset
// without wrapping.
constexpr int synth_window_size = 544;
extern double synth_window[synth_window_size];

// synth_window with the window sum's signs folded in, for the vector forms.
// For row k and m = 0..31, with o the ring offset, column c = m - 16 + o of
// row k feeds sample k with fwd = +-synth_window[32k + m] (+ for odd m, which
// is even c) and its mirror sample 32 - k with mir = -synth_window[32k + 31 - m].
// Adding h * fwd (h * mir) in column order is then exactly the generic form's
// chain of additions and subtractions.
// quad: (fwd, fwd, mir, mir), for two channels; dual: (fwd, mir), for one.
extern double synth_window_quad[synth_window_size][4];
extern double synth_window_dual[synth_window_size][2];
// dual column by column, as the history halves are kept (synth.h), so the
// factors of neighbouring rows of a column are neighbours too: entry
// [m][0][k] is fwd and [m][1][k] mir of row k at m, k = 0..15.
alignas(64) extern double synth_window_cols[32][2][16];

}  // namespace zeb
