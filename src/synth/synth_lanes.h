// SPDX-License-Identifier: MIT
// Two-lane forms of the synthesis kernels, shared by the SSE2 and the AVX
// files (each compiles them with its own code generation). Every lane performs
// the generic form's operations in the generic order: IEEE operations on
// vector lanes round exactly like scalar ones, and sign flips and the folded
// signs of synth_window_quad and synth_window_dual are exact.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "synth/synth.h"
#include "synth/synth_tables.h"

namespace zeb {
namespace {

// ---- one channel's DCT, the values of one block half in the two lanes

inline __m128d swap(__m128d v) { return _mm_shuffle_pd(v, v, 1); }
// (a[x], a[y]) as lanes 0 and 1.
inline __m128d pair(const double* a, int x, int y) { return _mm_loadh_pd(_mm_load_sd(a + x), a + y); }
inline void add_in_place(double* a, int dst, int src) {
    _mm_store_sd(a + dst, _mm_add_sd(_mm_load_sd(a + dst), _mm_load_sd(a + src)));
}
// Lane 0 to col17[32 r], lane 1 to col16[32 r].
inline void put_row(double* col17, double* col16, int r, __m128d v) {
    _mm_storel_pd(col17 + 32 * r, v);
    _mm_storeh_pd(col16 + 32 * r, v);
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

inline void dct32_single(double* col17, double* col16, const double* samples) {
    alignas(16) double a[32];
    alignas(16) double b[32];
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
    _mm_store_sd(col17 + 32 * 16, _mm_load_sd(a + 0));
}

// ---- both channels' DCT: lane 0 left, lane 1 right, the generic form's steps

template <int n>
inline void pair_stage(__m128d* out, const __m128d* in, const double* c) {
    for (int base = 0, blk = 0; base < 32; base += n, ++blk) {
        for (int i = 0; i < n / 2; ++i) {
            const __m128d lo = in[base + i];
            const __m128d hi = in[base + n - 1 - i];
            const __m128d k = _mm_set1_pd(c[i]);
            out[base + i] = _mm_add_pd(lo, hi);
            out[base + n - 1 - i] = (blk & 1) ? _mm_mul_pd(_mm_sub_pd(hi, lo), k) : _mm_mul_pd(_mm_sub_pd(lo, hi), k);
        }
    }
}

// Recombination and the two output columns from the last stage's pairs.
inline void dct32_pair_finish(double* col17, double* col16, __m128d* a) {
    for (int g = 0; g < 32; g += 8) {
        a[g + 2] = _mm_add_pd(a[g + 2], a[g + 3]);
        a[g + 6] = _mm_add_pd(a[g + 6], a[g + 7]);
        a[g + 4] = _mm_add_pd(a[g + 4], a[g + 6]);
        a[g + 6] = _mm_add_pd(a[g + 6], a[g + 5]);
        a[g + 5] = _mm_add_pd(a[g + 5], a[g + 7]);
    }

    auto add = [](__m128d x, __m128d y) { return _mm_add_pd(x, y); };
    auto put17 = [col17](int r, __m128d v) { _mm_storeu_pd(col17 + 32 * r, v); };
    auto put16 = [col16](int r, __m128d v) { _mm_storeu_pd(col16 + 32 * r, v); };
    const __m128d t1 = add(a[25], a[30]), u1 = add(a[25], a[29]);
    const __m128d t5 = add(a[26], a[30]), u5 = add(a[27], a[29]);
    const __m128d t9 = add(a[26], a[28]), u9 = add(a[27], a[31]);
    const __m128d t13 = add(a[24], a[28]);
    put17(0, a[1]);
    put17(1, add(t1, a[17]));
    put17(2, add(a[9], a[14]));
    put17(3, add(a[22], t1));
    put17(4, a[6]);
    put17(5, add(t5, a[22]));
    put17(6, add(a[10], a[14]));
    put17(7, add(a[18], t5));
    put17(8, a[2]);
    put17(9, add(t9, a[18]));
    put17(10, add(a[10], a[12]));
    put17(11, add(a[20], t9));
    put17(12, a[4]);
    put17(13, add(t13, a[20]));
    put17(14, add(a[8], a[12]));
    put17(15, add(a[16], t13));
    put17(16, a[0]);

    put16(0, a[1]);
    put16(1, add(a[17], u1));
    put16(2, add(a[9], a[13]));
    put16(3, add(u1, a[21]));
    put16(4, a[5]);
    put16(5, add(a[21], u5));
    put16(6, add(a[11], a[13]));
    put16(7, add(u5, a[19]));
    put16(8, a[3]);
    put16(9, add(a[19], u9));
    put16(10, add(a[11], a[15]));
    put16(11, add(u9, a[23]));
    put16(12, a[7]);
    put16(13, add(a[23], a[31]));
    put16(14, a[15]);
    put16(15, a[31]);
}

inline void dct32_pair(double* col17, double* col16, const double* left, const double* right) {
    __m128d s[32], a[32], b[32];
    for (int k = 0; k < 32; k += 2) {
        const __m128d l = _mm_loadu_pd(left + k);
        const __m128d r = _mm_loadu_pd(right + k);
        s[k] = _mm_unpacklo_pd(l, r);
        s[k + 1] = _mm_unpackhi_pd(l, r);
    }
    pair_stage<32>(a, s, dct_cos[0]);
    pair_stage<16>(b, a, dct_cos[1]);
    pair_stage<8>(a, b, dct_cos[2]);
    pair_stage<4>(b, a, dct_cos[3]);
    pair_stage<2>(a, b, dct_cos[4]);

    dct32_pair_finish(col17, col16, a);
}

inline void dct32_lanes(double* col17, double* col16, const double* left, const double* right) {
    if (right != nullptr) {
        dct32_pair(col17, col16, left, right);
    } else {
        dct32_single(col17, col16, left);
    }
}

// ---- window sums. Row k's column c sits at table entry 32 k + 16 - o + c;
// sample k takes the fwd lanes, its mirror 32 - k the mir lanes (Rows 0 and
// 16 have no mirror).

// Two channels: lanes (left, right) of one sample, fwd and mir kept apart. Each
// sum is a chain of sixteen dependent additions that must keep its order, so
// rows run in groups whose chains overlap.
template <int rows>
inline void pair_rows(uint8_t* out, const double* half, const double (*wq)[4], int first) {
    auto put = [out](int j, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * j), v); };
    __m128d f[rows], m[rows];
    for (int i = 0; i < rows; ++i) {
        const int k = first + i;
        const __m128d hv = _mm_loadu_pd(half + 32 * k);
        f[i] = _mm_mul_pd(hv, _mm_loadu_pd(wq[32 * k]));
        m[i] = _mm_mul_pd(hv, _mm_loadu_pd(wq[32 * k] + 2));
    }
    for (int c = 1; c < 16; ++c) {
        for (int i = 0; i < rows; ++i) {
            const int k = first + i;
            const __m128d hv = _mm_loadu_pd(half + 32 * k + 2 * c);
            f[i] = _mm_add_pd(f[i], _mm_mul_pd(hv, _mm_loadu_pd(wq[32 * k + c])));
            m[i] = _mm_add_pd(m[i], _mm_mul_pd(hv, _mm_loadu_pd(wq[32 * k + c] + 2)));
        }
    }
    for (int i = 0; i < rows; ++i) {
        put(first + i, f[i]);
        put(32 - first - i, m[i]);
    }
}

// Rows 0 and 16 of two channels (no mirrors; row 16 has only even columns),
// side by side.
inline void pair_rows_0_16(uint8_t* out, const double* half, const double (*wq)[4]) {
    auto put = [out](int j, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * j), v); };
    const double* h16 = half + 32 * 16;
    const double(*w16)[4] = wq + 32 * 16;
    __m128d f0 = _mm_mul_pd(_mm_loadu_pd(half), _mm_loadu_pd(wq[0]));
    __m128d f16 = _mm_mul_pd(_mm_loadu_pd(h16), _mm_loadu_pd(w16[0]));
    for (int c = 1; c < 16; ++c) {
        f0 = _mm_add_pd(f0, _mm_mul_pd(_mm_loadu_pd(half + 2 * c), _mm_loadu_pd(wq[c])));
        if ((c & 1) == 0) f16 = _mm_add_pd(f16, _mm_mul_pd(_mm_loadu_pd(h16 + 2 * c), _mm_loadu_pd(w16[c])));
    }
    put(0, f0);
    put(16, f16);
}

inline void window_pair(uint8_t* out, const double* half, int offset) {
    const double(*wq)[4] = synth_window_quad + 16 - offset;
    pair_rows<3>(out, half, wq, 1);
    pair_rows<3>(out, half, wq, 4);
    pair_rows<3>(out, half, wq, 7);
    pair_rows<3>(out, half, wq, 10);
    pair_rows<3>(out, half, wq, 13);
    pair_rows_0_16(out, half, wq);
}

// One lane to out + 8 j, any alignment.
inline void put_lane0(uint8_t* out, int j, __m128d v) {
    const double d = _mm_cvtsd_f64(v);
    std::memcpy(out + 8 * j, &d, 8);
}
inline void put_lane1(uint8_t* out, int j, __m128d v) { put_lane0(out, j, _mm_unpackhi_pd(v, v)); }

// One channel (lane 0 of the history): lanes (sample k, its mirror 32 - k),
// rows in groups as above; row 0's mirror lane is computed and not stored.
template <int rows>
inline void single_rows(uint8_t* out, const double* half, const double (*wd)[2], int first) {
    __m128d v[rows];
    for (int i = 0; i < rows; ++i) {
        const int k = first + i;
        v[i] = _mm_mul_pd(_mm_load1_pd(half + 32 * k), _mm_loadu_pd(wd[32 * k]));
    }
    for (int c = 1; c < 16; ++c) {
        for (int i = 0; i < rows; ++i) {
            const int k = first + i;
            v[i] = _mm_add_pd(v[i], _mm_mul_pd(_mm_load1_pd(half + 32 * k + 2 * c), _mm_loadu_pd(wd[32 * k + c])));
        }
    }
    for (int i = 0; i < rows; ++i) {
        const int k = first + i;
        put_lane0(out, k, v[i]);
        if (k > 0) put_lane1(out, 32 - k, v[i]);
    }
}

inline void window_single(uint8_t* out, const double* half, int offset) {
    const double(*wd)[2] = synth_window_dual + 16 - offset;
    single_rows<4>(out, half, wd, 0);
    single_rows<4>(out, half, wd, 4);
    single_rows<4>(out, half, wd, 8);
    single_rows<4>(out, half, wd, 12);
    const double* h = half + 32 * 16;
    const double(*w)[2] = wd + 32 * 16;
    __m128d v = _mm_mul_sd(_mm_load_sd(h), _mm_load_sd(w[0]));
    for (int c = 2; c < 16; c += 2) v = _mm_add_sd(v, _mm_mul_sd(_mm_load_sd(h + 2 * c), _mm_load_sd(w[c])));
    put_lane0(out, 16, v);
}

}  // namespace
}  // namespace zeb
