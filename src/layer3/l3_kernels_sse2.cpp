// SPDX-License-Identifier: MIT
// SSE2 forms of the Layer III kernels: the two-lane forms of l3_lanes.h with
// SSE2 code generation.
#include "layer3/l3_dsp.h"

#if ZEB_ARCH_X86

#if !defined(__SSE2__)
#error "l3_kernels_sse2.cpp must be compiled with SSE2 code generation"
#endif

#include "layer3/l3_lanes.h"

namespace zeb {

void l3_dsp_init_sse2(l3_dsp& c) { l3_dsp_set_lanes(c); }

}  // namespace zeb

#endif  // ZEB_ARCH_X86
