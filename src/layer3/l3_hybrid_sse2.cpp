// SPDX-License-Identifier: MIT
// Two-lane SSE2 form of the 36-point IMDCT: the even and the odd inputs of the
// factorisation in the two lanes, so both nine-point sums run as one; the
// output stage takes two values of v at a time. Every lane performs the generic
// form's operations in its order, so the results are the same bits.
#include "layer3/l3_hybrid.h"

#if ZEB_L3_HAVE_SSE2

#include <emmintrin.h>

#include "layer3/l3_imdct_sums.h"

namespace zeb {

namespace {

struct lanes {
    __m128d v;
};
inline lanes operator+(lanes a, lanes b) { return {_mm_add_pd(a.v, b.v)}; }
inline lanes operator-(lanes a, lanes b) { return {_mm_sub_pd(a.v, b.v)}; }
inline lanes operator*(double c, lanes x) { return {_mm_mul_pd(_mm_set1_pd(c), x.v)}; }

inline __m128d swap(__m128d v) { return _mm_shuffle_pd(v, v, 1); }

}  // namespace

void imdct36_sse2(double* in, const double* prev, double* next, const double* window, double* column) {
    // The two pre-addition passes, x[i] += x[i - 1] (i = 17..1) and then
    // x[i] += x[i - 2] (odd i = 17..3), each on the old values, as pairs
    // (x[2j], x[2j + 1]).
    lanes x[9];
    __m128d first[9];
    first[0] = _mm_set_pd(in[1] + in[0], in[0]);
    for (int j = 1; j < 9; ++j) first[j] = _mm_add_pd(_mm_loadu_pd(in + 2 * j), _mm_loadu_pd(in + 2 * j - 1));
    x[0].v = first[0];
    for (int j = 1; j < 9; ++j) x[j].v = _mm_move_sd(_mm_add_pd(first[j], first[j - 1]), first[j]);

    lanes s[9];  // (s0[v], s1[v])
    nine_point_sums<lanes, 1>(x, s);

    // Outputs v and v + 1 together.
    for (int v = 0; v < 8; v += 2) {
        const __m128d s0 = _mm_unpacklo_pd(s[v].v, s[v + 1].v);
        const __m128d s1 = _mm_unpackhi_pd(s[v].v, s[v + 1].v);
        const __m128d odd = _mm_mul_pd(_mm_loadu_pd(imdct36_scale + v), s1);
        const __m128d a = _mm_add_pd(s0, odd);
        const __m128d b = _mm_sub_pd(s0, odd);
        _mm_storeu_pd(next + 9 + v, _mm_mul_pd(_mm_loadu_pd(window + 27 + v), a));
        _mm_storeu_pd(next + 7 - v, _mm_mul_pd(_mm_loadu_pd(window + 25 - v), swap(a)));
        const __m128d low = _mm_add_pd(_mm_loadu_pd(prev + 7 - v), _mm_mul_pd(_mm_loadu_pd(window + 7 - v), swap(b)));
        const __m128d high = _mm_add_pd(_mm_loadu_pd(prev + 9 + v), _mm_mul_pd(_mm_loadu_pd(window + 9 + v), b));
        _mm_storel_pd(column + 32 * (7 - v), low);
        _mm_storeh_pd(column + 32 * (8 - v), low);
        _mm_storel_pd(column + 32 * (9 + v), high);
        _mm_storeh_pd(column + 32 * (10 + v), high);
    }
    const double s0 = _mm_cvtsd_f64(s[8].v);
    const double s1 = _mm_cvtsd_f64(swap(s[8].v));
    const double odd = imdct36_scale[8] * s1;
    const double a = s0 + odd;
    const double b = s0 - odd;
    next[17] = window[35] * a;
    next[0] = window[18] * a;
    column[0] = prev[0] + window[0] * b;
    column[32 * 17] = prev[17] + window[17] * b;
}

void imdct36_pair_sse2(double* in, const double* prev, double* next, const double* window,
                       const double* window_odd, double* column) {
    imdct36_sse2(in, prev, next, window, column);
    imdct36_sse2(in + 18, prev + 18, next + 18, window_odd, column + 1);
}

}  // namespace zeb

#endif  // ZEB_L3_HAVE_SSE2
