// SPDX-License-Identifier: MIT
// AVX forms of the two synthesis kernels (compiled with AVX code generation and
// without FMA: every product is rounded before it is added). The two-channel
// window sum holds left and right of a sample and of its mirror in the four
// lanes, so each history pair is loaded once, broadcast, for both; the other
// parts are the two-lane forms in VEX encoding.
#include "synth/synth_kernels.h"

#if ZEB_SYNTH_HAVE_SSE2

#if !defined(__AVX__)
#error "synth_kernels_avx.cpp must be compiled with AVX code generation"
#endif
#if defined(__FMA__)
#error "synth_kernels_avx.cpp must not be compiled with FMA: products must round before the sum"
#endif

#include <immintrin.h>

#include "synth/synth_lanes.h"

namespace zeb {

namespace {

// Lanes (left, right) of sample k and (left, right) of its mirror 32 - k; rows
// 0 and 16 have no mirror and use the two-lane form's sums.
void window_quad(uint8_t* out, const double* half, int offset) {
    const double(*wq)[4] = synth_window_quad + 16 - offset;
    auto put = [out](int j, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * j), v); };
    auto pair_at = [](const double* p) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)); };
    // Two rows at a time: four independent chains of additions.
    for (int k = 1; k < 16; k += 2) {
        const int k2 = k + 1 < 16 ? k + 1 : k;
        const double* ha = half + 32 * k;
        const double* hb = half + 32 * k2;
        const double(*wa)[4] = wq + 32 * k;
        const double(*wb)[4] = wq + 32 * k2;
        __m256d a = _mm256_mul_pd(pair_at(ha), _mm256_loadu_pd(wa[0]));
        __m256d b = _mm256_mul_pd(pair_at(hb), _mm256_loadu_pd(wb[0]));
        for (int c = 1; c < 16; ++c) {
            a = _mm256_add_pd(a, _mm256_mul_pd(pair_at(ha + 2 * c), _mm256_loadu_pd(wa[c])));
            b = _mm256_add_pd(b, _mm256_mul_pd(pair_at(hb + 2 * c), _mm256_loadu_pd(wb[c])));
        }
        put(k, _mm256_castpd256_pd128(a));
        put(32 - k, _mm256_extractf128_pd(a, 1));
        if (k2 != k) {
            put(k2, _mm256_castpd256_pd128(b));
            put(32 - k2, _mm256_extractf128_pd(b, 1));
        }
    }
    {
        __m128d f = _mm_mul_pd(_mm_loadu_pd(half), _mm_loadu_pd(wq[0]));
        for (int c = 1; c < 16; ++c) f = _mm_add_pd(f, _mm_mul_pd(_mm_loadu_pd(half + 2 * c), _mm_loadu_pd(wq[c])));
        put(0, f);
    }
    {
        const double* h = half + 32 * 16;
        const double(*w)[4] = wq + 32 * 16;
        __m128d f = _mm_mul_pd(_mm_loadu_pd(h), _mm_loadu_pd(w[0]));
        for (int c = 2; c < 16; c += 2) f = _mm_add_pd(f, _mm_mul_pd(_mm_loadu_pd(h + 2 * c), _mm_loadu_pd(w[c])));
        put(16, f);
    }
}

}  // namespace

void dct32_avx(double* col17, double* col16, const double* left, const double* right) {
    dct32_lanes(col17, col16, left, right);
}

void window_sum_avx(uint8_t* out, const double* half, int offset, int channels) {
    if (channels == 2) {
        window_quad(out, half, offset);
    } else {
        window_single(out, half, offset);
    }
}

}  // namespace zeb

#endif  // ZEB_SYNTH_HAVE_SSE2
