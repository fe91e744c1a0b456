// SPDX-License-Identifier: MIT
// The four-lane window rows of both channels, shared by the files compiled
// with AVX code generation or more (the AVX and AVX-512 tiers).
#pragma once

#if !defined(__AVX__)
#error "synth_quad_rows.h needs AVX code generation"
#endif

#include <immintrin.h>

#include <cstdint>

namespace zeb {
namespace {

// Lanes (left, right) of sample k and (left, right) of its mirror 32 - k; rows
// 0 and 16 have no mirror and use the two-lane form's sums. Each sum is a chain
// of sixteen dependent additions that must keep its order, so rows run in
// groups whose chains overlap.
template <int rows>
inline void quad_rows(uint8_t* out, const double* half, const double (*wq)[4], int first) {
    auto put = [out](int j, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * j), v); };
    auto pair_at = [](const double* p) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)); };
    __m256d acc[rows];
    for (int i = 0; i < rows; ++i) {
        acc[i] = _mm256_mul_pd(pair_at(half + 32 * (first + i)), _mm256_loadu_pd(wq[32 * (first + i)]));
    }
    for (int c = 1; c < 16; ++c) {
        for (int i = 0; i < rows; ++i) {
            const int k = first + i;
            acc[i] = _mm256_add_pd(acc[i], _mm256_mul_pd(pair_at(half + 32 * k + 2 * c), _mm256_loadu_pd(wq[32 * k + c])));
        }
    }
    for (int i = 0; i < rows; ++i) {
        put(first + i, _mm256_castpd256_pd128(acc[i]));
        put(32 - first - i, _mm256_extractf128_pd(acc[i], 1));
    }
}

}  // namespace
}  // namespace zeb
