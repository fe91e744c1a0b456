// SPDX-License-Identifier: MIT
// The Layer III kernel table: the generic forms, then each architecture's
// tiers in the order of the processor's features.
#include "layer3/l3_dsp.h"

#include "layer3/l3_antialias.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_stereo.h"

namespace zeb {

namespace {
// What every tier starts from (no four- or eight-subband IMDCT: the pair form
// serves).
constexpr l3_dsp l3_dsp_generic = {imdct36_pairs, nullptr, nullptr, antialias_boundaries, middle_side};
}  // namespace

l3_dsp l3_dsp_active = l3_dsp_generic;

namespace {

#if ZEB_ARCH_X86
void l3_dsp_init_x86(l3_dsp& c, dsp_tier t) {
    if (t >= dsp_tier::sse2) l3_dsp_init_sse2(c);
    if (t >= dsp_tier::avx) l3_dsp_init_avx(c);
    if (t >= dsp_tier::avx512) l3_dsp_init_avx512(c);
}
#endif

#if ZEB_ARCH_ARM64
void l3_dsp_init_arm(l3_dsp& c, dsp_tier t) {
    if (t >= dsp_tier::neon) l3_dsp_init_neon(c);
}
#endif

}  // namespace

void l3_dsp_init(l3_dsp& c, dsp_tier t) {
    c = l3_dsp_generic;
#if ZEB_ARCH_X86
    l3_dsp_init_x86(c, t);
#elif ZEB_ARCH_ARM64
    l3_dsp_init_arm(c, t);
#elif ZEB_ARCH_WASM128
    if (t >= dsp_tier::wasm128) l3_dsp_init_wasm128(c);
#else
    (void)t;
#endif
}

}  // namespace zeb
