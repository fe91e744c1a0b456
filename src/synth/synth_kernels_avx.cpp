// SPDX-License-Identifier: MIT
// AVX forms of the two synthesis kernels (compiled with AVX code generation and
// without FMA: every product is rounded before it is added). The two-channel
// window sum holds left and right of a sample and of its mirror in the four
// lanes, so each history pair is loaded once, broadcast, for both; the other
// parts are the two-lane forms in VEX encoding (a four-lane DCT needs a lane
// swap for every butterfly, which costs more than the two-lane form saves).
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

void window_quad(uint8_t* out, const double* half, int offset) {
    const double(*wq)[4] = synth_window_quad + 16 - offset;
    quad_rows<5>(out, half, wq, 1);
    quad_rows<5>(out, half, wq, 6);
    quad_rows<5>(out, half, wq, 11);
    pair_rows_0_16(out, half, wq);
}

}  // namespace

void dct32_avx(double* col17, double* col16, const double* left, const double* right) {
    if (right != nullptr) {
        dct32_pair_blocked(col17, col16, left, right);
    } else {
        dct32_single(col17, col16, left);
    }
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
