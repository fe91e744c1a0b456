// SPDX-License-Identifier: MIT
// The synthesis kernel table: the generic forms, then each architecture's
// tiers in the order of the processor's features.
#include "synth/synth_dsp.h"

#include "synth/synth_kernels.h"

namespace zeb {

namespace {
constexpr synth_dsp synth_dsp_generic = {dct32_generic, window_sum_generic, dct32_mono_generic,
                                         window_mono_generic, dct32_mono_two_generic};
}  // namespace

synth_dsp synth_dsp_active = synth_dsp_generic;

namespace {

#if ZEB_ARCH_X86
void synth_dsp_init_x86(synth_dsp& c, dsp_tier t) {
    if (t >= dsp_tier::sse2) synth_dsp_init_sse2(c);
    if (t >= dsp_tier::avx) synth_dsp_init_avx(c);
    if (t >= dsp_tier::avx512) synth_dsp_init_avx512(c);
}
#endif

#if ZEB_ARCH_ARM64
void synth_dsp_init_arm(synth_dsp& c, dsp_tier t) {
    if (t >= dsp_tier::neon) synth_dsp_init_neon(c);
}
#endif

}  // namespace

void synth_dsp_init(synth_dsp& c, dsp_tier t) {
    c = synth_dsp_generic;
#if ZEB_ARCH_X86
    synth_dsp_init_x86(c, t);
#elif ZEB_ARCH_ARM64
    synth_dsp_init_arm(c, t);
#elif ZEB_ARCH_WASM128
    if (t >= dsp_tier::wasm128) synth_dsp_init_wasm128(c);
#else
    (void)t;
#endif
}

}  // namespace zeb
