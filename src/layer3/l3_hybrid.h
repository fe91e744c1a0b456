// Tables of the antialias butterflies and the hybrid filterbank (IMDCT,
// windowing, overlap-add). Built once by build_hybrid_tables; read-only after.
#pragma once

#include <cstdint>

namespace zeb {

// One channel's IMDCT overlap: the second halves of the previous granule's
// windowed transforms, added to the next granule's first halves.
struct l3_overlap {
    int32_t overlap_select;             // the set holding the previous granule
    double overlap_buffers[2][576];     // [set]
};

// Butterfly coefficients: cs = 1/sqrt(1 + c^2), ca = c/sqrt(1 + c^2), c from
// ISO/IEC 11172-3 Table B.9 (ca is negative).
extern double antialias_cs[8];
extern double antialias_ca[8];

// Per block type, the window with the output factors of the fast transforms
// folded in: rows 0, 1, 3 hold 0.5 w_bt(i) / cos(pi (2i + 19) / 72); row 2 holds
// 0.5 sin(pi (2i + 1) / 24) / cos(pi (2i + 7) / 24) in its first 12 entries.
extern double imdct_window[4][36];
// The same rows with every odd entry negated: the frequency inversion of the odd
// subbands, applied for free by the window.
extern double imdct_window_odd[4][36];

extern double imdct36_cos[9];    // cos(k pi / 18)
extern double imdct36_scale[9];  // 0.5 / cos((2k + 1) pi / 36)
extern double imdct12_scale[3];  // 0.5 / cos((2k + 1) pi / 12)
extern double imdct12_cos_pi6;   // cos(pi / 6)
extern double imdct12_cos_pi3;   // cos(pi / 3)

// Entries per window row: 36, 36, 12, 36.
inline constexpr int32_t window_length[4] = {36, 36, 12, 36};

// Subbands that a mixed block transforms as long: 2, or 4 at 8 kHz. Any other
// recorded value is taken as 2, so a stray field cannot widen the long part.
inline int32_t mixed_long_subbands_of(int32_t recorded) {
    return recorded == 4 ? 4 : 2;
}

void build_antialias_tables();

}  // namespace zeb
