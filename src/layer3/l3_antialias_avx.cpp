// SPDX-License-Identifier: MIT
// Four-lane AVX form of the alias-reduction butterflies (compiled with AVX code
// generation and without FMA): butterflies i .. i + 3 of a boundary side by
// side, the low side read and written in reversed lane order. Each lane
// performs the generic form's operations, so the results are the same bits.
#include "layer3/l3_antialias.h"
#include "layer3/l3_hybrid.h"

#if ZEB_L3_HAVE_SSE2

#if !defined(__AVX__)
#error "l3_antialias_avx.cpp must be compiled with AVX code generation"
#endif
#if defined(__FMA__)
#error "l3_antialias_avx.cpp must not be compiled with FMA: products must round before the sum"
#endif

#include <immintrin.h>

namespace zeb {

namespace {

// The four lanes in reversed order (AVX has no single-step four-lane permute).
inline __m256d reversed(__m256d v) { return _mm256_permute_pd(_mm256_permute2f128_pd(v, v, 1), 5); }

}  // namespace

void antialias_boundaries_avx(double* block, int32_t boundaries) {
    const __m256d cs0 = _mm256_loadu_pd(antialias_cs), cs1 = _mm256_loadu_pd(antialias_cs + 4);
    const __m256d ca0 = _mm256_loadu_pd(antialias_ca), ca1 = _mm256_loadu_pd(antialias_ca + 4);
    for (int32_t b = 1; b <= boundaries; ++b) {
        double* lo_end = block + 18 * b - 1;
        double* hi_begin = block + 18 * b;
        const __m256d lo0 = reversed(_mm256_loadu_pd(lo_end - 3));  // lo[0..3]
        const __m256d lo1 = reversed(_mm256_loadu_pd(lo_end - 7));  // lo[4..7]
        const __m256d hi0 = _mm256_loadu_pd(hi_begin);
        const __m256d hi1 = _mm256_loadu_pd(hi_begin + 4);
        const __m256d new_lo0 = _mm256_sub_pd(_mm256_mul_pd(lo0, cs0), _mm256_mul_pd(hi0, ca0));
        const __m256d new_lo1 = _mm256_sub_pd(_mm256_mul_pd(lo1, cs1), _mm256_mul_pd(hi1, ca1));
        const __m256d new_hi0 = _mm256_add_pd(_mm256_mul_pd(hi0, cs0), _mm256_mul_pd(lo0, ca0));
        const __m256d new_hi1 = _mm256_add_pd(_mm256_mul_pd(hi1, cs1), _mm256_mul_pd(lo1, ca1));
        _mm256_storeu_pd(lo_end - 3, reversed(new_lo0));
        _mm256_storeu_pd(lo_end - 7, reversed(new_lo1));
        _mm256_storeu_pd(hi_begin, new_hi0);
        _mm256_storeu_pd(hi_begin + 4, new_hi1);
    }
}

}  // namespace zeb

#endif  // ZEB_L3_HAVE_SSE2
