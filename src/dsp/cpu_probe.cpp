// SPDX-License-Identifier: MIT
// Processor identification with the compiler's own facilities: on x86 the
// identification instruction and the system's register-state word, on AArch64
// nothing (Advanced SIMD is part of the architecture).
#include "dsp/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zeb {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The register state the system saves on a context switch (XCR0): a vector
// extension is usable only when all of its state is saved.
uint64_t saved_state() {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

constexpr uint64_t state_sse = 1u << 1, state_ymm = 1u << 2;
constexpr uint64_t state_opmask = 1u << 5, state_zmm_low = 1u << 6, state_zmm_high = 1u << 7;

}  // namespace

uint32_t probe_cpu() {
    // __get_cpuid_max answers 0 on a 32-bit processor without the instruction.
    const unsigned max_leaf = __get_cpuid_max(0, nullptr);
    if (max_leaf < 1) return 0;
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    uint32_t f = 0;
    if (edx & bit_SSE2) f |= cpu_sse2;
    // OSXSAVE says XGETBV may be used; AVX needs the SSE and YMM state saved.
    if (!(ecx & bit_OSXSAVE)) return f;
    const uint64_t state = saved_state();
    if ((ecx & bit_AVX) && (state & (state_sse | state_ymm)) == (state_sse | state_ymm)) f |= cpu_avx;
    if (max_leaf >= 7 && (f & cpu_avx)) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        constexpr uint64_t zmm = state_opmask | state_zmm_low | state_zmm_high;
        if ((ebx & bit_AVX512F) && (state & zmm) == zmm) f |= cpu_avx512f;
    }
    return f;
}

#elif defined(__aarch64__) && defined(__ARM_NEON)

uint32_t probe_cpu() { return cpu_neon; }

#elif defined(__wasm_simd128__)

uint32_t probe_cpu() { return cpu_wasm128; }

#else

uint32_t probe_cpu() { return 0; }

#endif

const char* cpu_feature_name(cpu_feature f) {
    switch (f) {
        case cpu_sse2: return "sse2";
        case cpu_avx: return "avx";
        case cpu_avx512f: return "avx512f";
        case cpu_neon: return "neon";
        case cpu_wasm128: return "wasm128";
    }
    return "?";
}

}  // namespace zeb
