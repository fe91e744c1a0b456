// The two kernel forms of the synthesis filterbank. Their contracts are the
// dct32_fn and window_fn types of synth_dispatch.h.
#pragma once

#include "synth/synth_dispatch.h"

// SSE2 forms exist on x86 and x86-64 only (their file gets -msse2 on 32-bit x86);
// elsewhere the generic forms are the only ones.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define ZEB_SYNTH_HAVE_SSE2 1
#else
#define ZEB_SYNTH_HAVE_SSE2 0
#endif

namespace zeb {

void dct32_generic(double* col17, double* col16, double* a, double* b, const double* samples);
void window_sum_generic(double* out, const double* half, const double* window, int offset);

#if ZEB_SYNTH_HAVE_SSE2
// Same operations in the same order as dct32_generic: identical results.
void dct32_sse2(double* col17, double* col16, double* a, double* b, const double* samples);
// Same products as window_sum_generic, summed in a pairwise grouping: may differ
// from it in the last bits.
void window_sum_sse2(double* out, const double* half, const double* window, int offset);
#endif

}  // namespace zeb
