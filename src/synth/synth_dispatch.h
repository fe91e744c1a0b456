// SPDX-License-Identifier: MIT
// Kernel types of the synthesis filterbank and the process-wide kernel slots.
#pragma once

#include <cstdint>

namespace zeb {

// The DCT of one slot for both channels (right is nullptr for one channel):
// writes channel ch's 17-value column at col17[32 r + ch], r = 0..16, and its
// 16-value column at col16[32 r + ch], r = 0..15 (columns of history halves).
using dct32_fn = void (*)(double* col17, double* col16, const double* left, const double* right);
// The windowed sums of one slot: 32 samples per channel from a history half,
// written at out (any alignment) as doubles, channels interleaved left first;
// offset is the odd ring offset 1..15, channels 1 or 2.
using window_fn = void (*)(uint8_t* out, const double* half, int offset, int channels);

struct synth_kernels {
    dct32_fn dct32;
    window_fn window_sum;
};

constexpr uint32_t cpu_sse2 = 0x4000;
// AVX with its register state enabled by the operating system (CPUID leaf 1
// ECX bits 27 and 28, XGETBV bits 1 and 2).
constexpr uint32_t cpu_avx = 0x10000;
// AArch64 Advanced SIMD (NEON): set by the probe on 64-bit ARM, where the
// architecture guarantees it.
constexpr uint32_t cpu_neon = 0x20000;

// Kernel tiers, lowest first: the synthesis kernels here, and the Layer III
// IMDCT and antialias forms that the first mp3_create chooses with them. Every
// tier computes the generic forms' operations in the generic order, so all give
// the same bits; they differ in speed only.
enum class synth_tier : int32_t { generic = 0, sse2 = 1, avx = 2, neon = 3 };
constexpr int32_t synth_tier_count = 4;
const char* synth_tier_name(synth_tier t);

// Highest tier the selection may take (tests and benchmarks lower it before the
// first mp3_create to measure or compare a tier); the processor may allow less.
extern synth_tier synth_tier_limit;
// The tier of the kernels in the slots.
synth_tier active_synth_tier();

// Processor capability word: 0 until probe_cpu() has run (or stays 0 without CPUID).
extern uint32_t cpu_features;
void probe_cpu();

// The best tier a capability word allows, within synth_tier_limit and the
// forms this build has.
synth_tier best_synth_tier(uint32_t features);
// The kernels of a tier (both slots always from the same tier).
synth_kernels synth_kernels_of(synth_tier t);
// synth_kernels_of(best_synth_tier(features)).
synth_kernels select_synth_kernels(uint32_t features);

// The slots in use; written once by the first mp3_create, read-only afterwards.
extern synth_kernels synth_kernel_slots;

}  // namespace zeb
