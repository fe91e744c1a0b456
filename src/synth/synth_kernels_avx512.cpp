// SPDX-License-Identifier: MIT
// AVX-512 forms of the window sums (compiled with AVX-512 F code generation
// and without FMA: every product is rounded before it is added): eight values
// of a history column per vector (four rows of both channels, or eight rows of
// one), for a sample's sum and its mirror's; every lane runs the generic
// chain of sums. The DCTs stay those of the tier below.

// GCC 12's AVX-512 headers pass an uninitialised vector as the unused
// pass-through of their masked builtins (insert, extract), which its own
// -Wuninitialized then reports inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "synth/synth_dsp.h"

#if ZEB_ARCH_X86

#if !defined(__AVX512F__)
#error "synth_kernels_avx512.cpp must be compiled with AVX-512 F code generation"
#endif
#if defined(__FMA__) && !defined(__clang__)  // clang's AVX-512 F implies it (see tier_list.h)
#error "synth_kernels_avx512.cpp must not be compiled with FMA: products must round before the sum"
#endif

#include <immintrin.h>

#include "synth/synth_lanes.h"

namespace zeb {

namespace {

// Two channels: lanes (left, right) of rows 4q .. 4q + 3 of a column feed
// samples 4q .. 4q + 3 (fwd) and their mirrors 32 - 4q .. 29 - 4q (mir); all
// sixteen rows at once, eight chains. Row 0's mirror is computed and not
// stored.
void window_pair_oct(uint8_t* out, const double* half, int offset) {
    const double(*wc)[2][32] = synth_window_pair_cols + 16 - offset;
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 16 * j); };
    __m512d f[4], m[4];
    for (int q = 0; q < 4; ++q) {
        const __m512d h = held(_mm512_loadu_pd(half + 8 * q));
        f[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][0] + 8 * q));
        m[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][1] + 8 * q));
    }
    for (int c = 1; c < 16; ++c) {
        for (int q = 0; q < 4; ++q) {
            const __m512d h = held(_mm512_loadu_pd(half + synth_pair_stride * c + 8 * q));
            f[q] = _mm512_add_pd(f[q], _mm512_mul_pd(h, _mm512_load_pd(wc[c][0] + 8 * q)));
            m[q] = _mm512_add_pd(m[q], _mm512_mul_pd(h, _mm512_load_pd(wc[c][1] + 8 * q)));
        }
    }
    pair_row16(out, half, offset);
    // The pairs in reverse order: mirrors 29 - 4q .. 32 - 4q.
    const __m512i reverse = _mm512_set_epi64(1, 0, 3, 2, 5, 4, 7, 6);
    for (int q = 0; q < 4; ++q) {
        _mm512_storeu_pd(at(4 * q), f[q]);
        const __m512d r = _mm512_permutexvar_pd(reverse, m[q]);
        if (q > 0) {
            _mm512_storeu_pd(at(29 - 4 * q), r);
        } else {
            _mm512_mask_storeu_pd(at(29), 0x3F, r);
        }
    }
}

// One channel in its own layout: lanes rows 8q .. 8q + 7 of a column feed
// samples 8q .. 8q + 7 (fwd) and their mirrors 32 - 8q .. 25 - 8q (mir); row
// 0's mirror lane is computed and not stored.
void window_mono_oct(uint8_t* out, const double* half, int offset) {
    const double(*wc)[2][16] = synth_window_mono_cols + 16 - offset;
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 8 * j); };
    __m512d f[2], m[2];
    for (int q = 0; q < 2; ++q) {
        const __m512d h = held(_mm512_loadu_pd(half + 8 * q));
        f[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][0] + 8 * q));
        m[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][1] + 8 * q));
    }
    for (int c = 1; c < 16; ++c) {
        for (int q = 0; q < 2; ++q) {
            const __m512d h = held(_mm512_loadu_pd(half + synth_mono_stride * c + 8 * q));
            f[q] = _mm512_add_pd(f[q], _mm512_mul_pd(h, _mm512_load_pd(wc[c][0] + 8 * q)));
            m[q] = _mm512_add_pd(m[q], _mm512_mul_pd(h, _mm512_load_pd(wc[c][1] + 8 * q)));
        }
    }
    mono_row16(out, half, offset);
    const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    _mm512_storeu_pd(at(0), f[0]);
    _mm512_storeu_pd(at(8), f[1]);
    _mm512_mask_storeu_pd(at(25), 0x7F, _mm512_permutexvar_pd(reverse, m[0]));  // mirrors 25 .. 31
    _mm512_storeu_pd(at(17), _mm512_permutexvar_pd(reverse, m[1]));              // mirrors 17 .. 24
}

}  // namespace

void synth_dsp_init_avx512(synth_dsp& c) {
    c.window_sum = window_pair_oct;
    c.window_mono = window_mono_oct;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
