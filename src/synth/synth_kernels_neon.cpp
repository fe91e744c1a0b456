// SPDX-License-Identifier: MIT
// Advanced SIMD forms of the two synthesis kernels (AArch64): the two-lane forms
// of synth_lanes.h on NEON's float64x2 registers. Every operation is an IEEE
// double operation rounded to nearest, and nothing is fused (-ffp-contract=off),
// so the results are the generic forms' bits.
#include "synth/synth_kernels.h"

#if ZEB_SYNTH_HAVE_NEON

#include "synth/synth_lanes.h"

namespace zeb {

void dct32_neon(double* col17, double* col16, const double* left, const double* right) {
    dct32_lanes(col17, col16, left, right);
}

void window_sum_neon(uint8_t* out, const double* half, int offset, int channels) {
    if (channels == 2) {
        window_pair(out, half, offset);
    } else {
        window_single(out, half, offset);
    }
}

}  // namespace zeb

#endif  // ZEB_SYNTH_HAVE_NEON
