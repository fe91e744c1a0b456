// SPDX-License-Identifier: MIT
// The kernel table of the synthesis filterbank: its two kernel types, the
// table, and its filling per tier.
#pragma once

#include <cstdint>

#include "dsp/dsp_tier.h"

namespace zeb {

// The DCT of one slot for both channels: writes channel ch's 17-value column
// at col17[synth_channel_size ch + r], r = 0..16, and its 16-value column at
// col16[synth_channel_size ch + r], r = 0..15 (columns of history halves,
// synth.h).
using dct32_fn = void (*)(double* col17, double* col16, const double* left, const double* right);
// The windowed sums of one slot of both channels: 32 samples per channel from
// a history half (the left channel's; the right's is synth_channel_size
// further), written at out (any alignment) as doubles, channels interleaved
// left first; offset is the odd ring offset 1..15.
using window_fn = void (*)(uint8_t* out, const double* half, int offset);
// The same for one channel: the DCT writes the 17-value column at
// col17[0..16] and the 16-value one at col16[0..15]; the window sum writes 32
// samples.
using dct32_mono_fn = void (*)(double* col17, double* col16, const double* samples);
using window_mono_fn = void (*)(uint8_t* out, const double* half, int offset);
// One channel's DCTs of two consecutive slots: the first slot's columns as
// dct32_mono writes them, the second's at next[0..16] and
// next[synth_stride + 0..15] (the filter moves them into the ring after the
// first slot's window sum, which still reads the columns they replace).
using dct32_mono_two_fn = void (*)(double* col17, double* col16, double* next, const double* first,
                                   const double* second);

struct synth_dsp {
    dct32_fn dct32;
    window_fn window_sum;
    dct32_mono_fn dct32_mono;
    window_mono_fn window_mono;
    dct32_mono_two_fn dct32_mono_two;
};

// Fills c with the forms of tier t: the generic forms, then those of each
// tier up to t of this architecture, each overriding the entries it has.
void synth_dsp_init(synth_dsp& c, dsp_tier t);

// The table in use; filled once by the first mp3_create, read-only afterwards.
extern synth_dsp synth_dsp_active;

// Each tier's file (synth_kernels_<tier>.cpp) sets the entries it has.
#if ZEB_ARCH_X86
void synth_dsp_init_sse2(synth_dsp& c);
void synth_dsp_init_avx(synth_dsp& c);
void synth_dsp_init_avx512(synth_dsp& c);
#endif
#if ZEB_ARCH_ARM64
void synth_dsp_init_neon(synth_dsp& c);
#endif
#if ZEB_ARCH_WASM128
void synth_dsp_init_wasm128(synth_dsp& c);
#endif

}  // namespace zeb
