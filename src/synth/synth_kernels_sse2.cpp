// SSE2 forms of the two synthesis kernels. Both work on pairs of doubles; every
// operation is an IEEE double operation rounded to nearest, so the results do not
// depend on the compiler's choice of scalar code (which is x87 on 32-bit x86).
#include "synth/synth_kernels.h"

#if ZEB_SYNTH_HAVE_SSE2

#if !defined(__SSE2__) && !defined(_M_X64) && !(defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#error "synth_kernels_sse2.cpp must be compiled with SSE2 code generation"
#endif

#include <emmintrin.h>

#include "synth/synth_tables.h"

namespace zeb {

namespace {

inline __m128d swap(__m128d v) { return _mm_shuffle_pd(v, v, 1); }
// Sign flip: exact, and unlike 0 - x it keeps the sign of zero right.
inline __m128d neg(__m128d v) { return _mm_xor_pd(v, _mm_set1_pd(-0.0)); }
// (a[x], a[y]) as lanes 0 and 1.
inline __m128d pair(const double* a, int x, int y) { return _mm_loadh_pd(_mm_load_sd(a + x), a + y); }
inline void add_in_place(double* a, int dst, int src) {
    _mm_store_sd(a + dst, _mm_add_sd(_mm_load_sd(a + dst), _mm_load_sd(a + src)));
}
// Lane 0 to col17[16 r], lane 1 to col16[16 r].
inline void put_row(double* col17, double* col16, int r, __m128d v) {
    _mm_storel_pd(col17 + 16 * r, v);
    _mm_storeh_pd(col16 + 16 * r, v);
}

// One butterfly stage with blocks of n >= 4 values, two values of i at a time:
// the high partners are read and written in reversed lane order.
inline void butterfly_stage(double* out, const double* in, const double* c, int n) {
    for (int base = 0, blk = 0; base < 32; base += n, ++blk) {
        for (int i = 0; i < n / 2; i += 2) {
            const __m128d lo = _mm_loadu_pd(in + base + i);
            const __m128d hi = swap(_mm_loadu_pd(in + base + n - 2 - i));
            const __m128d d = (blk & 1) ? _mm_sub_pd(hi, lo) : _mm_sub_pd(lo, hi);
            _mm_storeu_pd(out + base + i, _mm_add_pd(lo, hi));
            _mm_storeu_pd(out + base + n - 2 - i, swap(_mm_mul_pd(d, _mm_loadu_pd(c + i))));
        }
    }
}

}  // namespace

void dct32_sse2(double* col17, double* col16, double* a, double* b, const double* samples) {
    butterfly_stage(a, samples, dct_cos[0], 32);
    butterfly_stage(b, a, dct_cos[1], 16);
    butterfly_stage(a, b, dct_cos[2], 8);
    butterfly_stage(b, a, dct_cos[3], 4);

    // Last stage, blocks of two, an even and an odd block at a time: the even
    // block takes lo - hi, the odd one hi - lo.
    const __m128d c4 = _mm_set1_pd(dct_cos[4][0]);
    for (int base = 0; base < 32; base += 4) {
        const __m128d v0 = _mm_loadu_pd(b + base);      // lo, hi of the even block
        const __m128d v1 = _mm_loadu_pd(b + base + 2);  // lo, hi of the odd block
        const __m128d first = _mm_shuffle_pd(v0, v1, 2);   // even lo, odd hi
        const __m128d second = _mm_shuffle_pd(v0, v1, 1);  // even hi, odd lo
        const __m128d sum = _mm_add_pd(first, second);
        const __m128d diff = _mm_mul_pd(_mm_sub_pd(first, second), c4);
        _mm_storeu_pd(a + base, _mm_unpacklo_pd(sum, diff));
        _mm_storeu_pd(a + base + 2, _mm_unpackhi_pd(sum, diff));
    }

    for (int g = 0; g < 32; g += 8) {
        add_in_place(a, g + 2, g + 3);
        add_in_place(a, g + 6, g + 7);
        add_in_place(a, g + 4, g + 6);
        add_in_place(a, g + 6, g + 5);
        add_in_place(a, g + 5, g + 7);
    }

    // Rows as (17-value column, 16-value column) lane pairs; additions are
    // commutative, so each lane is the generic form's sum exactly.
    const __m128d t1 = _mm_add_pd(_mm_load1_pd(a + 25), pair(a, 30, 29));
    const __m128d t5 = _mm_add_pd(pair(a, 26, 27), pair(a, 30, 29));
    const __m128d t9 = _mm_add_pd(pair(a, 26, 27), pair(a, 28, 31));
    const __m128d t13 = _mm_add_pd(pair(a, 24, 23), pair(a, 28, 31));  // a24 + a28, a23 + a31
    put_row(col17, col16, 0, _mm_load1_pd(a + 1));
    put_row(col17, col16, 1, _mm_add_pd(t1, _mm_load1_pd(a + 17)));
    put_row(col17, col16, 2, _mm_add_pd(_mm_load1_pd(a + 9), pair(a, 14, 13)));
    put_row(col17, col16, 3, _mm_add_pd(t1, pair(a, 22, 21)));
    put_row(col17, col16, 4, pair(a, 6, 5));
    put_row(col17, col16, 5, _mm_add_pd(t5, pair(a, 22, 21)));
    put_row(col17, col16, 6, _mm_add_pd(pair(a, 10, 11), pair(a, 14, 13)));
    put_row(col17, col16, 7, _mm_add_pd(t5, pair(a, 18, 19)));
    put_row(col17, col16, 8, pair(a, 2, 3));
    put_row(col17, col16, 9, _mm_add_pd(t9, pair(a, 18, 19)));
    put_row(col17, col16, 10, _mm_add_pd(pair(a, 10, 11), pair(a, 12, 15)));
    put_row(col17, col16, 11, _mm_add_pd(t9, pair(a, 20, 23)));
    put_row(col17, col16, 12, pair(a, 4, 7));
    // Rows 13..15: the 16-value column has no second term; add_sd keeps lane 1.
    put_row(col17, col16, 13, _mm_add_sd(t13, _mm_load_sd(a + 20)));
    put_row(col17, col16, 14, _mm_add_sd(pair(a, 8, 15), _mm_load_sd(a + 12)));
    put_row(col17, col16, 15, _mm_add_sd(pair(a, 16, 31), t13));
    _mm_store_sd(col17 + 16 * 16, _mm_load_sd(a + 0));
}

// Two output samples per pass, one per lane. The products of a sample pair are
// formed as contiguous pairs of columns, then transposed so that lane l of x[c]
// holds column c of sample l; each lane then runs the grouping below exactly.
void window_sum_sse2(double* out, const double* half, const double* window, int offset) {
    const double* w0 = window - (16 - offset);
    __m128d x[16];

    // Samples 0..15. With p_c the signed products (odd columns negated),
    // ((((((p0+p1)+p2)+p3)+p4)+p5)+(p6+p7)) + (((p8+p9)+(p10+p11)) + ((p12+p13)+(p14+p15)));
    // p_even + p_odd is computed as x_even - x_odd, the same IEEE operation.
    for (int j = 0; j < 16; j += 2) {
        const double* h = half + 16 * j;
        const double* w = window + 32 * j;
        for (int c = 0; c < 16; c += 2) {
            const __m128d s0 = _mm_mul_pd(_mm_loadu_pd(h + c), _mm_loadu_pd(w + c));
            const __m128d s1 = _mm_mul_pd(_mm_loadu_pd(h + 16 + c), _mm_loadu_pd(w + 32 + c));
            x[c] = _mm_unpacklo_pd(s0, s1);
            x[c + 1] = _mm_unpackhi_pd(s0, s1);
        }
        __m128d y = _mm_sub_pd(x[0], x[1]);
        y = _mm_add_pd(y, x[2]);
        y = _mm_sub_pd(y, x[3]);
        y = _mm_add_pd(y, x[4]);
        y = _mm_sub_pd(y, x[5]);
        y = _mm_add_pd(y, _mm_sub_pd(x[6], x[7]));
        const __m128d z = _mm_add_pd(_mm_add_pd(_mm_sub_pd(x[8], x[9]), _mm_sub_pd(x[10], x[11])),
                                     _mm_add_pd(_mm_sub_pd(x[12], x[13]), _mm_sub_pd(x[14], x[15])));
        y = _mm_add_pd(y, z);
        _mm_storel_pd(out + 2 * j, y);
        _mm_storeh_pd(out + 2 * j + 2, y);
    }

    // Sample 16, the even columns of row 16: (((((e0+e2)+e4)+e6)+e8)+e10) + (e12+e14).
    {
        const double* h = half + 256;
        const double* w = window + 512;
        auto e = [&](int t) { return _mm_mul_sd(_mm_load_sd(h + t), _mm_load_sd(w + t)); };
        __m128d y = _mm_add_sd(e(0), e(2));
        y = _mm_add_sd(y, e(4));
        y = _mm_add_sd(y, e(6));
        y = _mm_add_sd(y, e(8));
        y = _mm_add_sd(y, e(10));
        y = _mm_add_sd(y, _mm_add_sd(e(12), e(14)));
        _mm_store_sd(out + 32, y);
    }

    // Samples 17..31 (rows 15..1), the window read backwards: column c of row r
    // takes w0[32 r + 15 + o - c] (c < 15) and column 15 takes w0[32 r + 16 + o].
    // With q_c the unsigned products,
    // ((((((-q0-q1)-q2)-q3)-q4)-q5)-(q6+q7)) + ((-(q8+q9)-(q10+q11)) + (-(q12+q13)-(q14+q15))).
    // Sample 31 has no partner and runs in both lanes.
    for (int j = 17; j < 32; j += 2) {
        const int r0 = 32 - j;
        const int r1 = j + 1 < 32 ? r0 - 1 : r0;
        const double* ha = half + 16 * r0;
        const double* hb = half + 16 * r1;
        const double* wa = w0 + 32 * r0 + offset;
        const double* wb = w0 + 32 * r1 + offset;
        for (int c = 0; c < 14; c += 2) {
            // Window pair (column c + 1, column c); swap the history to match.
            const __m128d s0 = _mm_mul_pd(swap(_mm_loadu_pd(ha + c)), _mm_loadu_pd(wa + 14 - c));
            const __m128d s1 = _mm_mul_pd(swap(_mm_loadu_pd(hb + c)), _mm_loadu_pd(wb + 14 - c));
            x[c + 1] = _mm_unpacklo_pd(s0, s1);
            x[c] = _mm_unpackhi_pd(s0, s1);
        }
        {
            const __m128d s0 = _mm_mul_pd(_mm_loadu_pd(ha + 14), _mm_loadh_pd(_mm_load_sd(wa + 1), wa + 16));
            const __m128d s1 = _mm_mul_pd(_mm_loadu_pd(hb + 14), _mm_loadh_pd(_mm_load_sd(wb + 1), wb + 16));
            x[14] = _mm_unpacklo_pd(s0, s1);
            x[15] = _mm_unpackhi_pd(s0, s1);
        }
        __m128d y = _mm_sub_pd(neg(x[0]), x[1]);
        y = _mm_sub_pd(y, x[2]);
        y = _mm_sub_pd(y, x[3]);
        y = _mm_sub_pd(y, x[4]);
        y = _mm_sub_pd(y, x[5]);
        y = _mm_sub_pd(y, _mm_add_pd(x[6], x[7]));
        const __m128d z = _mm_add_pd(_mm_sub_pd(neg(_mm_add_pd(x[8], x[9])), _mm_add_pd(x[10], x[11])),
                                     _mm_sub_pd(neg(_mm_add_pd(x[12], x[13])), _mm_add_pd(x[14], x[15])));
        y = _mm_add_pd(y, z);
        _mm_storel_pd(out + 2 * j, y);
        if (j + 1 < 32) _mm_storeh_pd(out + 2 * j + 2, y);
    }
}

}  // namespace zeb

#endif  // ZEB_SYNTH_HAVE_SSE2
