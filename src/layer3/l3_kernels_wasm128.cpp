// SPDX-License-Identifier: MIT
// WebAssembly 128-bit SIMD forms of the Layer III kernels: the two-lane forms
// of l3_lanes.h on f64x2 values (same bits as the generic forms).
#include "layer3/l3_dsp.h"

#if ZEB_ARCH_WASM128

#include "layer3/l3_lanes.h"

namespace zeb {

void l3_dsp_init_wasm128(l3_dsp& c) { l3_dsp_set_lanes(c); }

}  // namespace zeb

#endif  // ZEB_ARCH_WASM128
