// SPDX-License-Identifier: MIT
// Two-lane SSE2 form of the alias-reduction butterflies: butterflies i and
// i + 1 of a boundary side by side (the low side read and written in reversed
// lane order). Each lane performs the generic form's operations, so the
// results are the same bits.
#include "layer3/l3_antialias.h"
#include "layer3/l3_hybrid.h"

#if ZEB_L3_HAVE_SSE2

#include <emmintrin.h>

namespace zeb {

void antialias_boundaries_sse2(double* block, int32_t boundaries) {
    for (int32_t b = 1; b <= boundaries; ++b) {
        double* lo_end = block + 18 * b - 1;
        double* hi_begin = block + 18 * b;
        for (int i = 0; i < 8; i += 2) {
            const __m128d reversed = _mm_loadu_pd(lo_end - i - 1);  // lo[i + 1], lo[i]
            const __m128d lo = _mm_shuffle_pd(reversed, reversed, 1);
            const __m128d hi = _mm_loadu_pd(hi_begin + i);
            const __m128d cs = _mm_loadu_pd(antialias_cs + i);
            const __m128d ca = _mm_loadu_pd(antialias_ca + i);
            const __m128d new_lo = _mm_sub_pd(_mm_mul_pd(lo, cs), _mm_mul_pd(hi, ca));
            const __m128d new_hi = _mm_add_pd(_mm_mul_pd(hi, cs), _mm_mul_pd(lo, ca));
            _mm_storeu_pd(lo_end - i - 1, _mm_shuffle_pd(new_lo, new_lo, 1));
            _mm_storeu_pd(hi_begin + i, new_hi);
        }
    }
}

}  // namespace zeb

#endif  // ZEB_L3_HAVE_SSE2
