// Kernel types of the synthesis filterbank and the process-wide kernel slots.
#pragma once

#include <cstdint>

namespace zeb {

// Writes the 17-value column col17[16 r], r = 0..16, and the 16-value column
// col16[16 r], r = 0..15, of one slot; a and b are 32-double scratch arrays.
using dct32_fn = void (*)(double* col17, double* col16, double* a, double* b, const double* samples);
// Writes 32 windowed samples at out[2 j]; half is a 272-double history half,
// window points at synth_window entry 16 - offset, offset is odd 1..15.
using window_fn = void (*)(double* out, const double* half, const double* window, int offset);

struct synth_kernels {
    dct32_fn dct32;
    window_fn window_sum;
};

constexpr uint32_t cpu_sse2 = 0x4000;

// Kernel tiers, lowest first. Every tier computes the generic forms' operations
// in the generic order, so all give the same bits; they differ in speed only.
enum class synth_tier : int32_t { generic = 0, sse2 = 1 };
constexpr int32_t synth_tier_count = 2;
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
