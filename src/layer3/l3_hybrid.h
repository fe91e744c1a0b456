// SPDX-License-Identifier: MIT
// The Layer III hybrid filterbank (IMDCT, windowing, overlap-add), the overlap
// it keeps per channel, and its tables (built once by build_hybrid_tables).
#pragma once

#include <cstdint>

#include "layer3/l3_types.h"

namespace zeb {

// One channel's IMDCT overlap: the second halves of the previous granule's
// windowed transforms, added to the next granule's first halves. Laid out as
// the time slots are, sample t of subband sb at 32 t + sb, so that the vector
// forms read and write the overlap of neighbouring subbands as one vector;
// each transform reads a row before it writes the row's new value, so one set
// serves both granules.
struct l3_overlap {
    alignas(64) double values[576];
};

// Per block type, the window with the output factors of the fast transforms
// folded in: rows 0, 1, 3 hold 0.5 w_bt(i) / cos(pi (2i + 19) / 72); row 2 holds
// 0.5 sin(pi (2i + 1) / 24) / cos(pi (2i + 7) / 24) in its first 12 entries.
extern double imdct_window[4][36];
// The same rows with every odd entry negated: the frequency inversion of the odd
// subbands, applied for free by the window.
extern double imdct_window_odd[4][36];

extern double imdct36_scale[9];  // 0.5 / cos((2k + 1) pi / 36)
extern double imdct12_scale[3];  // 0.5 / cos((2k + 1) pi / 12)
extern double imdct36_cos[9];    // cos(k pi / 18)

// Entries per window row: 36, 36, 12, 36.
inline constexpr int32_t window_length[4] = {36, 36, 12, 36};

void build_hybrid_tables();

// One granule of one channel: the 576 lines of block (block is modified) to 18
// time slots of 32 subband samples in out, row t at out + 32 t, through the
// channel's overlap.
void hybrid_synthesis(l3_overlap& overlap, double* block, double* out, const granule_info& gi);

// The transforms of one subband, exposed for the tests: the windowed first half
// is added to overlap[32 t] into column[32 t], t = 0..17, and the second half
// replaces overlap[32 t] (overlap and column at the subband's place in their
// layouts).
void imdct36(double* in, double* overlap, const double* window, double* column);

// imdct36 of an even subband and of the odd one after it, with the windows of
// long block type bt (0, 1, 3; the odd one's negated in every odd entry): in
// points at the even subband's 18 lines (the odd one's follow), overlap and
// column at the even subband's place.
void imdct36_pair(double* in, double* overlap, int32_t bt, double* column);
// imdct36_pair of `groups` pairs from there on: the generic form of l3_dsp's
// imdct36_pair entry.
void imdct36_pairs(double* in, double* overlap, int32_t bt, double* column, int32_t groups);
// Per long block type, the windows of eight subbands from an even one on side
// by side: [bt][8 i + j] is imdct_window[bt][i] for even j and
// imdct_window_odd[bt][i] for odd j (the vector forms' windows, lane j for
// subband j).
alignas(64) extern double imdct_window_lanes[4][8 * 36];
void imdct12(const double* in, double* overlap, const double* window, double* column);

}  // namespace zeb
