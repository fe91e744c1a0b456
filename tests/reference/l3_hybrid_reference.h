// SPDX-License-Identifier: MIT
// Direct, slow definitions of the Layer III antialias butterflies and hybrid
// filterbank, from the formulas of ISO/IEC 11172-3 (2.4.3.4.10, Annex A),
// independent of the library's tables and factorisations.
#pragma once

namespace zeb_ref {

// Window of block type bt (0, 1, 3) at sample i (0..35).
double long_window(int bt, int i);

// 36-point IMDCT of 18 lines, x_i = sum_k X_k cos(pi/72 (2i + 19)(2k + 1)),
// windowed by block type bt; with invert every odd sample is negated.
void imdct36_windowed(const double* lines, int bt, bool invert, double* z36);

// Three 12-point IMDCTs of the window-interleaved lines (line k of window w at
// 3k + w), each windowed by sin(pi (2i + 1) / 24) and overlapped into a 36-sample
// frame at offset 6 + 6w; with invert every odd sample is negated.
void imdct12_frame(const double* interleaved, bool invert, double* r36);

// The butterflies across boundaries 1..boundaries, with cs and ca formed from
// the coefficients of Table B.9.
void antialias(double* block, int boundaries);

// One granule of one channel: every subband transformed by its block type
// (subbands below mixed_long_subbands with the block type 0 window), odd
// subbands inverted, overlap-added with prev. out[32 t + sb], next[18 sb + t].
void hybrid(const double* block, int block_type, int mixed_long_subbands, const double* prev, double* out,
            double* next);

}  // namespace zeb_ref
