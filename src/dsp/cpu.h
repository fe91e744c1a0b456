// SPDX-License-Identifier: MIT
// The processor features that some kernel tier needs, and the probe that finds
// them. Nothing else about the processor is looked at.
#pragma once

#include <cstdint>

namespace zeb {

enum cpu_feature : uint32_t {
    cpu_sse2 = 1u << 0,    // x86: SSE2 (always on x86-64)
    cpu_avx = 1u << 1,     // x86: AVX, with the YMM state saved by the system
    cpu_avx512f = 1u << 2, // x86: AVX-512 F, with the opmask and ZMM state saved by the system
    cpu_neon = 1u << 3,    // AArch64: Advanced SIMD (part of the architecture)
    cpu_wasm128 = 1u << 4, // WebAssembly: 128-bit SIMD (in every module built with it)
};

// The features of the processor this runs on, as the system lets programs use
// them; 0 where nothing can be identified.
uint32_t probe_cpu();

// Every feature, lowest bit first, and its name.
inline constexpr cpu_feature cpu_all_features[] = {cpu_sse2, cpu_avx, cpu_avx512f, cpu_neon, cpu_wasm128};
const char* cpu_feature_name(cpu_feature f);

}  // namespace zeb
