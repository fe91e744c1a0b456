// SPDX-License-Identifier: MIT
// The kernel forms of the synthesis filterbank, one pair per tier. Their
// contracts are the dct32_fn and window_fn types of synth_dispatch.h. Every
// form performs the generic form's operations in the generic order, lane by
// lane, so all forms give the same bits.
#pragma once

#include "synth/synth_dispatch.h"

// Vector forms exist on x86 and x86-64 only (each tier's file gets its own code
// generation flags); elsewhere the generic forms are the only ones.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define ZEB_SYNTH_HAVE_SSE2 1
#else
#define ZEB_SYNTH_HAVE_SSE2 0
#endif
// The NEON forms: 64-bit ARM, where Advanced SIMD is part of the architecture.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define ZEB_SYNTH_HAVE_NEON 1
#else
#define ZEB_SYNTH_HAVE_NEON 0
#endif

namespace zeb {

void dct32_generic(double* col17, double* col16, const double* left, const double* right);
void window_sum_generic(uint8_t* out, const double* half, int offset, int channels);

#if ZEB_SYNTH_HAVE_SSE2
// Two lanes: left and right of one element (or, for one channel, a sample and
// its mirror in the window sum).
void dct32_sse2(double* col17, double* col16, const double* left, const double* right);
void window_sum_sse2(uint8_t* out, const double* half, int offset, int channels);
// Four lanes: left and right of a sample and of its mirror.
void dct32_avx(double* col17, double* col16, const double* left, const double* right);
void window_sum_avx(uint8_t* out, const double* half, int offset, int channels);
#endif

#if ZEB_SYNTH_HAVE_NEON
// Two lanes, as the SSE2 forms.
void dct32_neon(double* col17, double* col16, const double* left, const double* right);
void window_sum_neon(uint8_t* out, const double* half, int offset, int channels);
#endif

}  // namespace zeb
