// SPDX-License-Identifier: MIT
// Advanced SIMD forms of the synthesis kernels (AArch64): the two-lane
// forms of synth_lanes.h on NEON's float64x2 registers. Every operation is an
// IEEE double operation rounded to nearest, and nothing is fused
// (-ffp-contract=off), so the results are the generic forms' bits.
#include "synth/synth_dsp.h"

#if ZEB_ARCH_ARM64

#include "synth/synth_lanes.h"

namespace zeb {

void synth_dsp_init_neon(synth_dsp& c) {
    c.dct32 = dct32_lanes;
    c.window_sum = window_sum_lanes<2>;
    c.dct32_mono = dct32_mono_lanes;
    c.window_mono = window_mono_lanes<4>;
    c.dct32_mono_two = dct32_mono_two_lanes;
}

}  // namespace zeb

#endif  // ZEB_ARCH_ARM64
