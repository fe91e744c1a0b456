// SPDX-License-Identifier: MIT
// AVX-512 form of the two-channel window sum (compiled with AVX-512 F code
// generation and without FMA: every product is rounded before it is added):
// eight lanes, left and right of sample k, of its mirror 32 - k, of sample
// k + 1 and of its mirror 31 - k, the history pairs of rows k and k + 1
// broadcast into the two halves; every lane runs the generic chain of sums.
// One channel runs eight rows of its own layout per vector. The other kernels
// stay those of the tier below.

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
#include "synth/synth_quad_rows.h"

namespace zeb {

namespace {

// Rows first, first + 2, ... in pairs (k, k + 1), all chains at once.
template <int pairs>
inline void oct_rows(uint8_t* out, const double* half, const double (*wo)[8], int first) {
    auto put = [out](int j, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * j), v); };
    auto rows_at = [half](int k, int c) {
        const __m256d a = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(half + 32 * k + 2 * c));
        const __m256d b = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(half + 32 * k + 32 + 2 * c));
        return _mm512_insertf64x4(_mm512_castpd256_pd512(a), b, 1);
    };
    __m512d acc[pairs];
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        acc[i] = _mm512_mul_pd(rows_at(k, 0), _mm512_loadu_pd(wo[32 * k]));
    }
    for (int c = 1; c < 16; ++c) {
        for (int i = 0; i < pairs; ++i) {
            const int k = first + 2 * i;
            acc[i] = _mm512_add_pd(acc[i], _mm512_mul_pd(rows_at(k, c), _mm512_loadu_pd(wo[32 * k + c])));
        }
    }
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        const __m256d lo = _mm512_castpd512_pd256(acc[i]);
        const __m256d hi = _mm512_extractf64x4_pd(acc[i], 1);
        put(k, _mm256_castpd256_pd128(lo));
        put(32 - k, _mm256_extractf128_pd(lo, 1));
        put(k + 1, _mm256_castpd256_pd128(hi));
        put(31 - k, _mm256_extractf128_pd(hi, 1));
    }
}

// One channel in its own layout: lanes rows 8q .. 8q + 7 of a column feed
// samples 8q .. 8q + 7 (fwd) and their mirrors 32 - 8q .. 25 - 8q (mir); row
// 0's mirror lane is computed and not stored.
void window_mono_oct(uint8_t* out, const double* half, int offset) {
    const double(*wc)[2][16] = synth_window_cols + 16 - offset;
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 8 * j); };
    __m512d f[2], m[2];
    for (int q = 0; q < 2; ++q) {
        const __m512d h = _mm512_loadu_pd(half + 8 * q);
        f[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][0] + 8 * q));
        m[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][1] + 8 * q));
    }
    for (int c = 1; c < 16; ++c) {
        for (int q = 0; q < 2; ++q) {
            const __m512d h = _mm512_loadu_pd(half + synth_mono_stride * c + 8 * q);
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

void window_sum_avx512(uint8_t* out, const double* half, int offset) {
    const double(*wq)[4] = synth_window_quad + 16 - offset;
    oct_rows<7>(out, half, synth_window_oct + 16 - offset, 1);
    quad_rows<1>(out, half, wq, 15);
    pair_rows_0_16(out, half, wq);
}

}  // namespace

void synth_dsp_init_avx512(synth_dsp& c) {
    c.window_sum = window_sum_avx512;
    c.window_mono = window_mono_oct;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
