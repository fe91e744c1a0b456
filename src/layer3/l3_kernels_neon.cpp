// SPDX-License-Identifier: MIT
// Advanced SIMD forms of the Layer III kernels (AArch64): the two-lane forms of
// l3_lanes.h on NEON's float64x2 registers; nothing is fused
// (-ffp-contract=off), so the results are the generic forms' bits.
#include "layer3/l3_dsp.h"

#if ZEB_ARCH_ARM64

#include "layer3/l3_lanes.h"

namespace zeb {

void l3_dsp_init_neon(l3_dsp& c) { l3_dsp_set_lanes(c); }

}  // namespace zeb

#endif  // ZEB_ARCH_ARM64
