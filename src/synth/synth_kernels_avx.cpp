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

// Both channels' DCT with two elements in the four lanes, (left, right) of
// element i and of element i + 1: each butterfly does the generic form's
// operation on every lane; the high partners come in reversed element order.
template <int n>
inline void quad_stage(double* out, const double* in, const double* c2) {
    for (int base = 0, blk = 0; base < 32; base += n, ++blk) {
        for (int i = 0; i < n / 2; i += 2) {
            const __m256d lo = _mm256_load_pd(in + 2 * (base + i));
            const __m256d reversed = _mm256_load_pd(in + 2 * (base + n - 2 - i));
            const __m256d hi = _mm256_permute2f128_pd(reversed, reversed, 1);
            const __m256d d = (blk & 1) ? _mm256_sub_pd(hi, lo) : _mm256_sub_pd(lo, hi);
            const __m256d m = _mm256_mul_pd(d, _mm256_loadu_pd(c2 + 2 * i));
            _mm256_store_pd(out + 2 * (base + i), _mm256_add_pd(lo, hi));
            _mm256_store_pd(out + 2 * (base + n - 2 - i), _mm256_permute2f128_pd(m, m, 1));
        }
    }
}

void dct32_quad(double* col17, double* col16, const double* left, const double* right) {
    alignas(32) double s[64], a[64], b[64];
    for (int k = 0; k < 32; k += 4) {
        const __m256d l = _mm256_loadu_pd(left + k);
        const __m256d r = _mm256_loadu_pd(right + k);
        const __m256d even = _mm256_unpacklo_pd(l, r);  // l0 r0 l2 r2
        const __m256d odd = _mm256_unpackhi_pd(l, r);   // l1 r1 l3 r3
        _mm256_store_pd(s + 2 * k, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_store_pd(s + 2 * k + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    }
    quad_stage<32>(a, s, dct_cos_doubled + 0);
    quad_stage<16>(b, a, dct_cos_doubled + 32);
    quad_stage<8>(a, b, dct_cos_doubled + 48);
    quad_stage<4>(b, a, dct_cos_doubled + 56);
    // Blocks of two: lo and hi are the two halves of one vector; the even block
    // keeps lo - hi, the odd one hi - lo, in the high half.
    const __m256d c4 = _mm256_broadcast_sd(dct_cos[4]);
    for (int base = 0, blk = 0; base < 32; base += 2, ++blk) {
        const __m256d v = _mm256_load_pd(b + 2 * base);
        const __m256d swapped = _mm256_permute2f128_pd(v, v, 1);
        const __m256d sum = _mm256_add_pd(v, swapped);
        const __m256d d = (blk & 1) ? _mm256_sub_pd(v, swapped) : _mm256_sub_pd(swapped, v);
        _mm256_store_pd(a + 2 * base, _mm256_blend_pd(sum, _mm256_mul_pd(d, c4), 0xC));
    }
    dct32_pair_finish(col17, col16, reinterpret_cast<__m128d*>(a));
}

}  // namespace

void dct32_avx(double* col17, double* col16, const double* left, const double* right) {
    if (right != nullptr) {
        dct32_quad(col17, col16, left, right);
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
