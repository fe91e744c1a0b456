// SPDX-License-Identifier: MIT
// Four-lane AVX form of the middle/side butterfly (compiled with AVX code
// generation): each lane computes m + s and m - s as the generic form does, so
// the results are the same bits.
#include "layer3/l3_hybrid.h"
#include "layer3/l3_stereo.h"

#if ZEB_L3_HAVE_SSE2

#if !defined(__AVX__)
#error "l3_stereo_avx.cpp must be compiled with AVX code generation"
#endif

#include <immintrin.h>

namespace zeb {

void middle_side_avx(double* left, double* right, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d m = _mm256_loadu_pd(left + i);
        const __m256d s = _mm256_loadu_pd(right + i);
        _mm256_storeu_pd(left + i, _mm256_add_pd(m, s));
        _mm256_storeu_pd(right + i, _mm256_sub_pd(m, s));
    }
    for (; i < count; ++i) {
        const double m = left[i];
        const double s = right[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

}  // namespace zeb

#endif  // ZEB_L3_HAVE_SSE2
