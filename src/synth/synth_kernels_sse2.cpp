// SPDX-License-Identifier: MIT
// SSE2 forms of the two synthesis kernels: the two-lane forms of synth_lanes.h
// with SSE2 code generation. Every operation is an IEEE double operation rounded
// to nearest, so the results do not depend on the compiler's choice of scalar
// code (which is x87 on 32-bit x86).
#include "synth/synth_kernels.h"

#if ZEB_SYNTH_HAVE_SSE2

#if !defined(__SSE2__) && !defined(_M_X64) && !(defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#error "synth_kernels_sse2.cpp must be compiled with SSE2 code generation"
#endif

#include "synth/synth_lanes.h"

namespace zeb {

void dct32_sse2(double* col17, double* col16, const double* left, const double* right) {
    dct32_lanes(col17, col16, left, right);
}

void window_sum_sse2(uint8_t* out, const double* half, int offset, int channels) {
    if (channels == 2) {
        window_pair(out, half, offset);
    } else {
        window_single(out, half, offset);
    }
}

}  // namespace zeb

#endif  // ZEB_SYNTH_HAVE_SSE2
