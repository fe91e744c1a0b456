// SPDX-License-Identifier: MIT
// WebAssembly 128-bit SIMD forms of the synthesis kernels: the two-lane
// forms of synth_lanes.h on f64x2 values. Every operation is an IEEE double
// operation rounded to nearest, and nothing is fused, so the results are the
// generic forms' bits.
#include "synth/synth_dsp.h"

#if ZEB_ARCH_WASM128

#include "synth/synth_lanes.h"

namespace zeb {

void synth_dsp_init_wasm128(synth_dsp& c) {
    c.dct32 = dct32_lanes;
    c.window_sum = window_sum_lanes<1, 2>;
    c.dct32_mono = dct32_mono_lanes;
    c.window_mono = window_mono_lanes<3>;
    c.dct32_mono_two = dct32_mono_two_lanes;
}

}  // namespace zeb

#endif  // ZEB_ARCH_WASM128
