// SPDX-License-Identifier: MIT
// SSE2 forms of the synthesis kernels: the two-lane forms of synth_lanes.h
// with SSE2 code generation. Every operation is an IEEE double operation
// rounded to nearest, so the results are the generic forms' bits.
#include "synth/synth_dsp.h"

#if ZEB_ARCH_X86

#if !defined(__SSE2__)
#error "synth_kernels_sse2.cpp must be compiled with SSE2 code generation"
#endif

#include "synth/synth_lanes.h"

namespace zeb {

void synth_dsp_init_sse2(synth_dsp& c) {
    c.dct32 = dct32_lanes;
    c.window_sum = window_sum_lanes<2>;
    c.dct32_mono = dct32_mono_lanes;
    c.window_mono = window_mono_lanes<4>;
    c.dct32_mono_two = dct32_mono_two_lanes;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
