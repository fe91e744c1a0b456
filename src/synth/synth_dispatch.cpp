// SPDX-License-Identifier: MIT
// The kernel slots and their selector.
#include "synth/synth_dispatch.h"

#include "synth/synth_kernels.h"

namespace zeb {

// Turns the processor capability word into a pair of kernel pointers: the word gives a tier,
// capped by synth_tier_limit, and the tier gives the pair. The slots start on the generic pair, so
// they can be called before a selection is stored. active_synth_tier goes the other way,
// recovering the tier by comparing pointers.
uint32_t cpu_features = 0;

synth_kernels synth_kernel_slots = {dct32_generic, window_sum_generic};

synth_tier synth_tier_limit = static_cast<synth_tier>(synth_tier_count - 1);

const char* synth_tier_name(synth_tier t) {
    switch (t) {
        case synth_tier::generic: return "generic";
        case synth_tier::sse2: return "sse2";
        case synth_tier::avx: return "avx";
        case synth_tier::neon: return "neon";
    }
    return "?";
}

synth_tier best_synth_tier(uint32_t features) {
    synth_tier t = synth_tier::generic;
#if ZEB_SYNTH_HAVE_SSE2
    if (features & cpu_sse2) t = synth_tier::sse2;
    if ((features & cpu_sse2) && (features & cpu_avx)) t = synth_tier::avx;
#elif ZEB_SYNTH_HAVE_NEON
    if (features & cpu_neon) t = synth_tier::neon;
#else
    (void)features;
#endif
    // The cap compares enum values: with the limit at sse2 (1), avx (2) comes down to sse2; so
    // does neon (3), and synth_kernels_of then gives the generic pair.
    return t < synth_tier_limit ? t : synth_tier_limit;
}

synth_kernels synth_kernels_of(synth_tier t) {
    switch (t) {
#if ZEB_SYNTH_HAVE_SSE2
        case synth_tier::sse2: return {dct32_sse2, window_sum_sse2};
        case synth_tier::avx: return {dct32_avx, window_sum_avx};
#endif
#if ZEB_SYNTH_HAVE_NEON
        case synth_tier::neon: return {dct32_neon, window_sum_neon};
#endif
        default: return {dct32_generic, window_sum_generic};
    }
}

synth_kernels select_synth_kernels(uint32_t features) {
    return synth_kernels_of(best_synth_tier(features));
}

synth_tier active_synth_tier() {
    const synth_kernels generic = synth_kernels_of(synth_tier::generic);
    for (int32_t t = synth_tier_count - 1; t > 0; --t) {
        const synth_kernels k = synth_kernels_of(static_cast<synth_tier>(t));
        // Such a tier maps to the generic pair, so without this skip generic slots on x86 would be
        // reported as neon, the first one tried.
        if (k.dct32 == generic.dct32) continue;  // a tier this build lacks
        if (k.dct32 == synth_kernel_slots.dct32 && k.window_sum == synth_kernel_slots.window_sum) {
            return static_cast<synth_tier>(t);
        }
    }
    return synth_tier::generic;
}

}  // namespace zeb
