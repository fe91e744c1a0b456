// SPDX-License-Identifier: MIT
// AVX forms of the Layer III kernels (compiled with AVX code generation and
// without FMA: every product is rounded before it is added). Every lane
// performs the generic form's operations in its order, so the results are the
// same bits.
//
// The IMDCT of an even subband and the odd one after it: the four lanes hold the even and the odd inputs of the
// factorisation of both subbands, so the nine-point sums of two subbands run
// as one; the output stage takes two values of v of both subbands at a time and
// stores the two subbands' samples of a time slot, adjacent in the column, as
// one pair; and of four subbands, one per lane. The alias-reduction
// butterflies i .. i + 3 of a boundary side by side, the low side read and
// written in reversed lane order. The middle/side butterfly four lines at a
// time.
#include "layer3/l3_dsp.h"

#if ZEB_ARCH_X86

#if !defined(__AVX__)
#error "l3_kernels_avx.cpp must be compiled with AVX code generation"
#endif
#if defined(__FMA__)
#error "l3_kernels_avx.cpp must not be compiled with FMA: products must round before the sum"
#endif

#include <immintrin.h>

#include "layer3/l3_antialias.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_imdct_sums.h"
#include "layer3/l3_stereo.h"

namespace zeb {

namespace {

struct lanes4 {
    __m256d v;
};
inline lanes4 operator+(lanes4 a, lanes4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline lanes4 operator-(lanes4 a, lanes4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline lanes4 operator*(double c, lanes4 x) { return {_mm256_mul_pd(_mm256_set1_pd(c), x.v)}; }

// (a[0], a[1]) in the low half, (b[0], b[1]) in the high half.
inline __m256d halves(const double* a, const double* b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
}
// The two values of each half in reversed order.
inline __m256d swap_in_halves(__m256d v) { return _mm256_permute_pd(v, 5); }

// x[k] = (a[k], a[18 + k], a[36 + k], a[54 + k]), k = 0..17: line k of four
// subbands 18 values apart.
inline void load_lines(const double* a, lanes4* x) {
    for (int k = 0; k < 16; k += 4) {
        const __m256d r0 = _mm256_loadu_pd(a + k), r1 = _mm256_loadu_pd(a + 18 + k);
        const __m256d r2 = _mm256_loadu_pd(a + 36 + k), r3 = _mm256_loadu_pd(a + 54 + k);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        x[k].v = _mm256_permute2f128_pd(t0, t2, 0x20);
        x[k + 1].v = _mm256_permute2f128_pd(t1, t3, 0x20);
        x[k + 2].v = _mm256_permute2f128_pd(t0, t2, 0x31);
        x[k + 3].v = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    const __m256d low = halves(a + 16, a + 36 + 16), high = halves(a + 18 + 16, a + 54 + 16);
    x[16].v = _mm256_unpacklo_pd(low, high);
    x[17].v = _mm256_unpackhi_pd(low, high);
}

// The inverse of load_lines: line k of the four subbands back to a.
inline void store_lines(const lanes4* x, double* a) {
    for (int k = 0; k < 16; k += 4) {
        const __m256d t0 = _mm256_unpacklo_pd(x[k].v, x[k + 1].v), t1 = _mm256_unpackhi_pd(x[k].v, x[k + 1].v);
        const __m256d t2 = _mm256_unpacklo_pd(x[k + 2].v, x[k + 3].v);
        const __m256d t3 = _mm256_unpackhi_pd(x[k + 2].v, x[k + 3].v);
        _mm256_storeu_pd(a + k, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_storeu_pd(a + 18 + k, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_storeu_pd(a + 36 + k, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_storeu_pd(a + 54 + k, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
    const __m256d low = _mm256_unpacklo_pd(x[16].v, x[17].v), high = _mm256_unpackhi_pd(x[16].v, x[17].v);
    _mm_storeu_pd(a + 16, _mm256_castpd256_pd128(low));
    _mm_storeu_pd(a + 36 + 16, _mm256_extractf128_pd(low, 1));
    _mm_storeu_pd(a + 18 + 16, _mm256_castpd256_pd128(high));
    _mm_storeu_pd(a + 54 + 16, _mm256_extractf128_pd(high, 1));
}

inline lanes4 operator*(const double* w, lanes4 x) { return {_mm256_mul_pd(_mm256_load_pd(w), x.v)}; }

void imdct36_quad_avx(double* in, const double* prev, double* next, const double* window_lanes, double* column) {
    // Lane j is subband j of the four: the generic form's steps, lane by lane.
    lanes4 x[18];
    load_lines(in, x);
    for (int i = 17; i >= 1; --i) x[i] = x[i] + x[i - 1];
    for (int i = 17; i >= 3; i -= 2) x[i] = x[i] + x[i - 2];

    lanes4 s0[9], s1[9];
    nine_point_sums<lanes4, 2>(x, s0);
    nine_point_sums<lanes4, 2>(x + 1, s1);

    lanes4 p[18], n[18];
    load_lines(prev, p);
    const double* w = window_lanes;  // entry i of the four subbands' windows at w + 4 i
    for (int v = 0; v < 9; ++v) {
        const lanes4 odd = imdct36_scale[v] * s1[v];
        const lanes4 a = s0[v] + odd;
        const lanes4 b = s0[v] - odd;
        n[9 + v] = (w + 4 * (27 + v)) * a;
        n[8 - v] = (w + 4 * (26 - v)) * a;
        _mm256_storeu_pd(column + 32 * (8 - v), (p[8 - v] + (w + 4 * (8 - v)) * b).v);
        _mm256_storeu_pd(column + 32 * (9 + v), (p[9 + v] + (w + 4 * (9 + v)) * b).v);
    }
    store_lines(n, next);
}

void imdct36_pair_avx(double* in, const double* prev, double* next, const double* window,
                      const double* window_odd, double* column) {
    // The two pre-addition passes of each subband, as in the two-lane form:
    // pairs (x[2j], x[2j + 1]) of the even subband low, of the odd one high.
    lanes4 x[9];
    __m256d first[9];
    {
        const __m256d v = halves(in, in + 18);  // (x0, x1) of both
        // (x0, x1 + x0): x1 + x0 in lanes 1 and 3, x0 kept in lanes 0 and 2.
        const __m256d sum = _mm256_add_pd(v, _mm256_movedup_pd(v));
        first[0] = _mm256_blend_pd(sum, v, 5);
    }
    for (int j = 1; j < 9; ++j) {
        first[j] = _mm256_add_pd(halves(in + 2 * j, in + 18 + 2 * j), halves(in + 2 * j - 1, in + 18 + 2 * j - 1));
    }
    x[0].v = first[0];
    for (int j = 1; j < 9; ++j) x[j].v = _mm256_blend_pd(_mm256_add_pd(first[j], first[j - 1]), first[j], 5);

    lanes4 s[9];  // (s0[v], s1[v]) of the even subband, then of the odd one
    nine_point_sums<lanes4, 1>(x, s);

    // Outputs v and v + 1 of both subbands together: lanes (even v, even v + 1,
    // odd v, odd v + 1).
    for (int v = 0; v < 8; v += 2) {
        const __m256d s0 = _mm256_unpacklo_pd(s[v].v, s[v + 1].v);
        const __m256d s1 = _mm256_unpackhi_pd(s[v].v, s[v + 1].v);
        const __m256d scale = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(imdct36_scale + v));
        const __m256d odd = _mm256_mul_pd(scale, s1);
        const __m256d a = _mm256_add_pd(s0, odd);
        const __m256d b = _mm256_sub_pd(s0, odd);

        const __m256d n_high = _mm256_mul_pd(halves(window + 27 + v, window_odd + 27 + v), a);
        const __m256d n_low = _mm256_mul_pd(halves(window + 25 - v, window_odd + 25 - v), swap_in_halves(a));
        _mm_storeu_pd(next + 9 + v, _mm256_castpd256_pd128(n_high));
        _mm_storeu_pd(next + 18 + 9 + v, _mm256_extractf128_pd(n_high, 1));
        _mm_storeu_pd(next + 7 - v, _mm256_castpd256_pd128(n_low));
        _mm_storeu_pd(next + 18 + 7 - v, _mm256_extractf128_pd(n_low, 1));

        // Lanes (even t, even t + 1, odd t, odd t + 1) for t = 7 - v and 9 + v.
        const __m256d low = _mm256_add_pd(halves(prev + 7 - v, prev + 18 + 7 - v),
                                          _mm256_mul_pd(halves(window + 7 - v, window_odd + 7 - v), swap_in_halves(b)));
        const __m256d high = _mm256_add_pd(halves(prev + 9 + v, prev + 18 + 9 + v),
                                           _mm256_mul_pd(halves(window + 9 + v, window_odd + 9 + v), b));
        // (even t, odd t) is one pair of the column.
        const __m128d low_e = _mm256_castpd256_pd128(low), low_o = _mm256_extractf128_pd(low, 1);
        const __m128d high_e = _mm256_castpd256_pd128(high), high_o = _mm256_extractf128_pd(high, 1);
        _mm_storeu_pd(column + 32 * (7 - v), _mm_unpacklo_pd(low_e, low_o));
        _mm_storeu_pd(column + 32 * (8 - v), _mm_unpackhi_pd(low_e, low_o));
        _mm_storeu_pd(column + 32 * (9 + v), _mm_unpacklo_pd(high_e, high_o));
        _mm_storeu_pd(column + 32 * (10 + v), _mm_unpackhi_pd(high_e, high_o));
    }

    // v = 8: lanes (even, odd) of a two-lane vector.
    const __m128d s8_e = _mm256_castpd256_pd128(s[8].v), s8_o = _mm256_extractf128_pd(s[8].v, 1);
    const __m128d s0 = _mm_unpacklo_pd(s8_e, s8_o);
    const __m128d s1 = _mm_unpackhi_pd(s8_e, s8_o);
    const __m128d odd = _mm_mul_pd(_mm_set1_pd(imdct36_scale[8]), s1);
    const __m128d a = _mm_add_pd(s0, odd);
    const __m128d b = _mm_sub_pd(s0, odd);
    const __m128d n17 = _mm_mul_pd(_mm_set_pd(window_odd[35], window[35]), a);
    const __m128d n0 = _mm_mul_pd(_mm_set_pd(window_odd[18], window[18]), a);
    _mm_storel_pd(next + 17, n17);
    _mm_storeh_pd(next + 18 + 17, n17);
    _mm_storel_pd(next + 0, n0);
    _mm_storeh_pd(next + 18 + 0, n0);
    _mm_storeu_pd(column, _mm_add_pd(_mm_set_pd(prev[18], prev[0]),
                                     _mm_mul_pd(_mm_set_pd(window_odd[0], window[0]), b)));
    _mm_storeu_pd(column + 32 * 17, _mm_add_pd(_mm_set_pd(prev[18 + 17], prev[17]),
                                               _mm_mul_pd(_mm_set_pd(window_odd[17], window[17]), b)));
}

// The four lanes in reversed order (AVX has no single-step four-lane permute).
inline __m256d reversed(__m256d v) { return _mm256_permute_pd(_mm256_permute2f128_pd(v, v, 1), 5); }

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

void middle_side_avx(double* left, double* right, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d m = _mm256_loadu_pd(left + i);
        const __m256d s = _mm256_loadu_pd(right + i);
        _mm256_storeu_pd(left + i, _mm256_add_pd(m, s));
        _mm256_storeu_pd(right + i, _mm256_sub_pd(m, s));
    }
    middle_side(left + i, right + i, count - i);  // the lines past the last whole vector
}

}  // namespace

void l3_dsp_init_avx(l3_dsp& c) {
    c.imdct36_pair = imdct36_pair_avx;
    c.imdct36_quad = imdct36_quad_avx;
    c.antialias = antialias_boundaries_avx;
    c.middle_side = middle_side_avx;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
