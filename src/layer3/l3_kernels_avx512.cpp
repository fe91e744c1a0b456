// SPDX-License-Identifier: MIT
// AVX-512 forms of the Layer III kernels (compiled with AVX-512 F code
// generation and without FMA: every product is rounded before it is added).
// Every lane performs the generic form's operations in its order, so the
// results are the same bits.
//
// The IMDCT of eight neighbouring subbands, one per lane (four and two keep
// the AVX and SSE2 forms). The eight alias-reduction butterflies of a
// boundary as one vector, the low side read and written in reversed lane
// order. The middle/side butterfly eight lines at a time.

#include "dsp/avx512_warnings.h"  // first: before any path to <immintrin.h>
#include "layer3/l3_dsp.h"

#if ZEB_ARCH_X86

#if !defined(__AVX512F__)
#error "l3_kernels_avx512.cpp must be compiled with AVX-512 F code generation"
#endif
#if defined(__FMA__) && !defined(__clang__)  // clang's AVX-512 F implies it (see tier_list.h)
#error "l3_kernels_avx512.cpp must not be compiled with FMA: products must round before the sum"
#endif

#include <immintrin.h>

#include "layer3/l3_antialias.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_imdct_sums.h"
#include "layer3/l3_stereo.h"

namespace zeb {

namespace {

// Eight lanes (eight neighbouring subbands) as a value type for imdct36_lanes.
struct lanes8 {
    __m512d v;
    static lanes8 load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static void store(double* p, lanes8 a) { _mm512_storeu_pd(p, a.v); }
};
inline lanes8 operator+(lanes8 a, lanes8 b) { return {_mm512_add_pd(a.v, b.v)}; }
inline lanes8 operator-(lanes8 a, lanes8 b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline lanes8 operator*(lanes8 a, lanes8 b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline lanes8 operator*(double c, lanes8 x) { return {_mm512_mul_pd(_mm512_set1_pd(c), x.v)}; }

// Lines k .. k + 7 of the eight subbands (rows 18 values apart) transposed:
// x[k + i] holds line k + i of every subband.
inline void transpose_block(const double* a, int k, lanes8* x) {
    __m512d t[8];
    for (int j = 0; j < 8; j += 2) {
        const __m512d r0 = _mm512_loadu_pd(a + 18 * j + k), r1 = _mm512_loadu_pd(a + 18 * (j + 1) + k);
        t[j] = _mm512_unpacklo_pd(r0, r1);      // lines k, k + 2, k + 4, k + 6 of rows j, j + 1
        t[j + 1] = _mm512_unpackhi_pd(r0, r1);  // lines k + 1, k + 3, k + 5, k + 7
    }
    // 128-bit blocks: (t0.0, t0.2, t2.0, t2.2) holds lines k and k + 4 of rows 0..3.
    const __m512d u0 = _mm512_shuffle_f64x2(t[0], t[2], 0x88), u1 = _mm512_shuffle_f64x2(t[0], t[2], 0xDD);
    const __m512d u2 = _mm512_shuffle_f64x2(t[1], t[3], 0x88), u3 = _mm512_shuffle_f64x2(t[1], t[3], 0xDD);
    const __m512d u4 = _mm512_shuffle_f64x2(t[4], t[6], 0x88), u5 = _mm512_shuffle_f64x2(t[4], t[6], 0xDD);
    const __m512d u6 = _mm512_shuffle_f64x2(t[5], t[7], 0x88), u7 = _mm512_shuffle_f64x2(t[5], t[7], 0xDD);
    x[k + 0].v = _mm512_shuffle_f64x2(u0, u4, 0x88);
    x[k + 4].v = _mm512_shuffle_f64x2(u0, u4, 0xDD);
    x[k + 2].v = _mm512_shuffle_f64x2(u1, u5, 0x88);
    x[k + 6].v = _mm512_shuffle_f64x2(u1, u5, 0xDD);
    x[k + 1].v = _mm512_shuffle_f64x2(u2, u6, 0x88);
    x[k + 5].v = _mm512_shuffle_f64x2(u2, u6, 0xDD);
    x[k + 3].v = _mm512_shuffle_f64x2(u3, u7, 0x88);
    x[k + 7].v = _mm512_shuffle_f64x2(u3, u7, 0xDD);
}

// (a[0], a[1]) in the low half, (b[0], b[1]) in the high half.
inline __m256d halves(const double* a, const double* b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
}

// x[k] = line k of eight subbands 18 values apart, k = 0..17.
inline void load_lines(const double* a, lanes8* x) {
    transpose_block(a, 0, x);
    transpose_block(a, 8, x);
    // Lines 16 and 17 of rows 0..3 and of rows 4..7, row by row, split by parity.
    const __m512d low = _mm512_insertf64x4(_mm512_castpd256_pd512(halves(a + 16, a + 18 + 16)),
                                           halves(a + 36 + 16, a + 54 + 16), 1);
    const __m512d high = _mm512_insertf64x4(_mm512_castpd256_pd512(halves(a + 72 + 16, a + 90 + 16)),
                                            halves(a + 108 + 16, a + 126 + 16), 1);
    x[16].v = _mm512_permutex2var_pd(low, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), high);
    x[17].v = _mm512_permutex2var_pd(low, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), high);
}

void imdct36_oct_avx512(double* in, double* overlap, int32_t bt, double* column, int32_t groups) {
    for (int32_t g = 0; g < groups; ++g, in += 144, overlap += 8, column += 8) {
        lanes8 x[18];
        load_lines(in, x);
        imdct36_lanes(x, overlap, imdct_window_lanes[bt], column);
    }
}

void antialias_boundaries_avx512(double* block, int32_t boundaries) {
    const __m512i reverse = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512d cs = _mm512_loadu_pd(antialias_cs), ca = _mm512_loadu_pd(antialias_ca);
    for (int32_t b = 1; b <= boundaries; ++b) {
        double* lo_first = block + 18 * b - 8;  // lo[7] .. lo[0]
        double* hi_begin = block + 18 * b;
        const __m512d lo = _mm512_permutexvar_pd(reverse, _mm512_loadu_pd(lo_first));
        const __m512d hi = _mm512_loadu_pd(hi_begin);
        const __m512d new_lo = _mm512_sub_pd(_mm512_mul_pd(lo, cs), _mm512_mul_pd(hi, ca));
        const __m512d new_hi = _mm512_add_pd(_mm512_mul_pd(hi, cs), _mm512_mul_pd(lo, ca));
        _mm512_storeu_pd(lo_first, _mm512_permutexvar_pd(reverse, new_lo));
        _mm512_storeu_pd(hi_begin, new_hi);
    }
}

void middle_side_avx512(double* left, double* right, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512d m = _mm512_loadu_pd(left + i);
        const __m512d s = _mm512_loadu_pd(right + i);
        _mm512_storeu_pd(left + i, _mm512_add_pd(m, s));
        _mm512_storeu_pd(right + i, _mm512_sub_pd(m, s));
    }
    middle_side(left + i, right + i, count - i);  // the lines past the last whole vector
}

}  // namespace

void l3_dsp_init_avx512(l3_dsp& c) {
    c.imdct36_oct = imdct36_oct_avx512;
    c.antialias = antialias_boundaries_avx512;
    c.middle_side = middle_side_avx512;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
