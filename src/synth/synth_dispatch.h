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

// Processor capability word: 0 until probe_cpu() has run (or stays 0 without CPUID).
extern uint32_t cpu_features;
void probe_cpu();

// The kernels for a capability word: generic forms, both upgraded together to
// SSE2 when bit 0x4000 is set and this build has SSE2 forms.
synth_kernels select_synth_kernels(uint32_t features);

// The slots in use; written once by the first mp3_create, read-only afterwards.
extern synth_kernels synth_kernel_slots;

}  // namespace zeb
