// SPDX-License-Identifier: MIT
// AVX forms of the synthesis kernels (compiled with AVX code generation and
// without FMA: every product is rounded before it is added). The window sums
// run four values of a history column per vector (two rows of both channels,
// or four rows of one), for a sample's sum and its mirror's; the DCT runs two
// elements of both channels, or four elements of one, per vector.
#include "synth/synth_dsp.h"

#if ZEB_ARCH_X86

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

// One channel: lanes rows 4q .. 4q + 3 of a column feed
// samples 4q .. 4q + 3 (fwd) and their mirrors 32 - 4q .. 29 - 4q (mir), so
// one history load serves eight products; eight chains in flight. Row 0's
// mirror lane is computed and not stored.
void window_mono_quad(uint8_t* out, const double* half, int offset) {
    const double(*wc)[2][16] = synth_window_cols + 16 - offset;
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 8 * j); };
    __m256d f[4], m[4];
    for (int q = 0; q < 4; ++q) {
        const __m256d h = held(_mm256_loadu_pd(half + 4 * q));
        f[q] = _mm256_mul_pd(h, _mm256_load_pd(wc[0][0] + 4 * q));
        m[q] = _mm256_mul_pd(h, _mm256_load_pd(wc[0][1] + 4 * q));
    }
    // Eight columns a pass, as in both_quad_rows.
#pragma GCC unroll 8
    for (int c = 1; c < 16; ++c) {
        for (int q = 0; q < 4; ++q) {
            const __m256d h = held(_mm256_loadu_pd(half + synth_stride * c + 4 * q));
            f[q] = _mm256_add_pd(f[q], _mm256_mul_pd(h, _mm256_load_pd(wc[c][0] + 4 * q)));
            m[q] = _mm256_add_pd(m[q], _mm256_mul_pd(h, _mm256_load_pd(wc[c][1] + 4 * q)));
        }
    }
    mono_row16(out, half, offset);
    for (int q = 0; q < 4; ++q) {
        _mm256_storeu_pd(at(4 * q), f[q]);
        // Lanes reversed: mirrors 29 - 4q .. 32 - 4q in order.
        const __m256d r = _mm256_permute_pd(_mm256_permute2f128_pd(m[q], m[q], 1), 0x5);
        if (q > 0) {
            _mm256_storeu_pd(at(29 - 4 * q), r);
        } else {
            _mm_storeu_pd(at(29), _mm256_castpd256_pd128(r));
            const double y = _mm_cvtsd_f64(_mm256_extractf128_pd(r, 1));  // any alignment
            std::memcpy(out + 8 * 31, &y, 8);
        }
    }
}

// Two channels: lanes rows k .. k + 3 of a column of each channel feed
// samples k .. k + 3 (fwd) and their mirrors 32 - k .. 29 - k (mir), the
// factors loaded once for both channels; eight rows a pass keep eight chains
// in flight. Row 0's mirror is computed and not stored.
template <int first>
inline void both_quad_rows(uint8_t* out, const double* half, const double (*wc)[2][16]) {
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 16 * j); };
    const double* right = half + synth_channel_size;
    __m256d f[2][2], m[2][2];
    for (int i = 0; i < 2; ++i) {
        const int k = first + 4 * i;
        const __m256d wf = held(_mm256_load_pd(wc[0][0] + k)), wm = held(_mm256_load_pd(wc[0][1] + k));
        const __m256d l = held(_mm256_loadu_pd(half + k)), r = held(_mm256_loadu_pd(right + k));
        f[0][i] = _mm256_mul_pd(l, wf);
        m[0][i] = _mm256_mul_pd(l, wm);
        f[1][i] = _mm256_mul_pd(r, wf);
        m[1][i] = _mm256_mul_pd(r, wm);
    }
    // Eight columns a pass, the seven that do not fill one peeled before it:
    // GCC's late unroller then leaves one pointer step and loop test and
    // keeps the column order (asked for all fifteen, GCC unrolls the loop
    // early, hoists the loads and spills them).
#pragma GCC unroll 8
    for (int c = 1; c < 16; ++c) {
        for (int i = 0; i < 2; ++i) {
            const int k = first + 4 * i;
            const __m256d wf = held(_mm256_load_pd(wc[c][0] + k)), wm = held(_mm256_load_pd(wc[c][1] + k));
            const __m256d l = held(_mm256_loadu_pd(half + synth_stride * c + k));
            const __m256d r = held(_mm256_loadu_pd(right + synth_stride * c + k));
            f[0][i] = _mm256_add_pd(f[0][i], _mm256_mul_pd(l, wf));
            m[0][i] = _mm256_add_pd(m[0][i], _mm256_mul_pd(l, wm));
            f[1][i] = _mm256_add_pd(f[1][i], _mm256_mul_pd(r, wf));
            m[1][i] = _mm256_add_pd(m[1][i], _mm256_mul_pd(r, wm));
        }
    }
    for (int i = 0; i < 2; ++i) {
        const int k = first + 4 * i;
        // (left, right) of samples k, k + 2 and of k + 1, k + 3.
        const __m256d lo = _mm256_unpacklo_pd(f[0][i], f[1][i]), hi = _mm256_unpackhi_pd(f[0][i], f[1][i]);
        _mm256_storeu_pd(at(k), _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(at(k + 2), _mm256_permute2f128_pd(lo, hi, 0x31));
        // Mirrors 32 - k, 30 - k and 31 - k, 29 - k.
        const __m256d mlo = _mm256_unpacklo_pd(m[0][i], m[1][i]), mhi = _mm256_unpackhi_pd(m[0][i], m[1][i]);
        _mm256_storeu_pd(at(29 - k), _mm256_permute2f128_pd(mhi, mlo, 0x31));
        const __m256d last = _mm256_permute2f128_pd(mhi, mlo, 0x20);  // 31 - k, 32 - k
        if (k > 0) {
            _mm256_storeu_pd(at(31 - k), last);
        } else {
            _mm_storeu_pd(at(31), _mm256_castpd256_pd128(last));
        }
    }
}

void window_both_quad(uint8_t* out, const double* half, int offset) {
    const double(*wc)[2][16] = synth_window_cols + 16 - offset;
    both_quad_rows<0>(out, half, wc);
    both_quad_rows<8>(out, half, wc);
    both_row16(out, half, offset);
}

// Both channels' DCT in four lanes: vector k holds (left, right) of elements
// 2k and 2k + 1, the odd one first when k is odd. With that order the partner
// of every lane of a vector sits in the same lane of one other vector in the
// first four stages, so they need no lane moves at all; the last stage pairs
// the halves of two vectors. Each lane performs the generic form's operation:
// sums lo + hi, differences in the orientation of their block.

// One stage with blocks of n >= 4 values on vectors k0 .. k0 + count - 1.
template <int n, int stage, int k0, int count>
inline void quad_stage(__m256d* v) {
    for (int k = k0; k < k0 + count; ++k) {
        const int e = 2 * k;
        if (e % n >= n / 2) continue;  // the upper partner, done with its lower one
        const int kp = k ^ (n / 2 - 1);
        const bool odd_block = (e / n) & 1;
        const __m256d lo = v[k];
        const __m256d hi = v[kp];
        const __m256d c = _mm256_load_pd(dct_cos_quad[stage][k]);
        v[k] = _mm256_add_pd(lo, hi);
        v[kp] = _mm256_mul_pd(odd_block ? _mm256_sub_pd(hi, lo) : _mm256_sub_pd(lo, hi), c);
    }
}

// Blocks of two, pairing the halves of vectors k and k + 4 (the same parity,
// so the same order): the lower halves hold the lower elements of blocks k
// and k + 4 when k is even, the upper ones when k is odd, which is just the
// orientation of the odd blocks' differences (hi - lo). The sums go to
// r[0] = (a[2k], a[2k + 8]) and the differences to r[1] = (a[2k + 1],
// a[2k + 9]), with k counted in the half: for each half, vector i of the
// result holds elements i and 8 + i of the half, so the recombination inside
// each block of eight works on whole vectors.
inline void quad_last_pair(__m256d* r, __m256d x, __m256d y, __m256d c4) {
    const __m256d first = _mm256_permute2f128_pd(x, y, 0x20);
    const __m256d second = _mm256_permute2f128_pd(x, y, 0x31);
    r[0] = _mm256_add_pd(first, second);
    r[1] = _mm256_mul_pd(_mm256_sub_pd(first, second), c4);
}

// Stages 16 .. 2 and the recombination of one half (vectors k0 .. k0 + 7),
// into w[i] = (a[16h + i], a[16h + 8 + i]).
template <int k0>
inline void quad_half(__m256d* w, __m256d* v) {
    quad_stage<16, 1, k0, 8>(v);
    quad_stage<8, 2, k0, 8>(v);
    quad_stage<4, 3, k0, 8>(v);
    const __m256d c4 = _mm256_broadcast_sd(dct_cos[4]);
    for (int k = 0; k < 4; ++k) quad_last_pair(w + 2 * k, v[k0 + k], v[k0 + k + 4], c4);
    w[2] = _mm256_add_pd(w[2], w[3]);
    w[6] = _mm256_add_pd(w[6], w[7]);
    w[4] = _mm256_add_pd(w[4], w[6]);
    w[6] = _mm256_add_pd(w[6], w[5]);
    w[5] = _mm256_add_pd(w[5], w[7]);
}

// The even rows of the columns take only elements 0..15, the odd rows only
// 16..31. From w[i] = (a[i], a[8 + i]): (a[i], a[8 + i] + a[8 + j]).
inline __m256d even_rows(__m256d wi, __m256d wj) { return _mm256_blend_pd(wi, _mm256_add_pd(wi, wj), 0xC); }
// From w[i] = (a[16 + i], a[24 + i]): (a[16 + i] + t, a[16 + j] + t), t =
// a[24 + i] + a[24 + j] (sums commute: each lane is the generic form's sum).
inline __m256d odd_rows(__m256d wi, __m256d wj) {
    const __m256d t = _mm256_add_pd(wi, wj);
    return _mm256_add_pd(_mm256_permute2f128_pd(t, t, 0x11), _mm256_permute2f128_pd(wi, wj, 0x20));
}
// Rows 4q .. 4q + 3 of both channels from (rows 4q, 4q + 2) and (4q + 1, 4q + 3).
inline void put_rows(double* left, double* right, __m256d even, __m256d odd) {
    _mm256_storeu_pd(left, _mm256_unpacklo_pd(even, odd));
    _mm256_storeu_pd(right, _mm256_unpackhi_pd(even, odd));
}

// Inlined into each table entry, so that the places are registers, not a
// structure built on the stack and read back per slot. The odd rows first:
// the even rows' vectors then meet them as they are made.
[[gnu::always_inline]] inline void dct32_quad(const dct32_pair_places& to, const double* left, const double* right) {
    __m256d v[16];
    for (int j = 0; j < 8; ++j) {
        const __m256d l = _mm256_loadu_pd(left + 4 * j);
        const __m256d r = _mm256_loadu_pd(right + 4 * j);
        const __m256d even = _mm256_unpacklo_pd(l, r);  // elements 4j, 4j + 2
        const __m256d odd = _mm256_unpackhi_pd(l, r);   // elements 4j + 1, 4j + 3
        v[2 * j] = _mm256_permute2f128_pd(even, odd, 0x20);     // 4j, 4j + 1
        v[2 * j + 1] = _mm256_permute2f128_pd(odd, even, 0x31); // 4j + 3, 4j + 2
    }
    quad_stage<32, 0, 0, 16>(v);

    __m256d w[8];
    quad_half<8>(w, v);
    // Rows 13 and 15 of the 16-value column: a[23] + a[31], a[31].
    const __m256d last = _mm256_add_pd(w[7], _mm256_permute2f128_pd(w[7], w[7], 0x11));
    const __m256d odd17[4] = {odd_rows(w[1], w[6]), odd_rows(w[6], w[2]), odd_rows(w[2], w[4]),
                              odd_rows(w[4], w[0])};
    const __m256d odd16[4] = {odd_rows(w[1], w[5]), odd_rows(w[5], w[3]), odd_rows(w[3], w[7]),
                              _mm256_blend_pd(last, w[7], 0xC)};
    quad_half<0>(w, v);
    put_rows(to.left17, to.right17, even_rows(w[1], w[6]), odd17[0]);
    put_rows(to.left17 + 4, to.right17 + 4, even_rows(w[6], w[2]), odd17[1]);
    put_rows(to.left17 + 8, to.right17 + 8, even_rows(w[2], w[4]), odd17[2]);
    put_rows(to.left17 + 12, to.right17 + 12, even_rows(w[4], w[0]), odd17[3]);
    _mm_storel_pd(to.left17 + 16, _mm256_castpd256_pd128(w[0]));
    _mm_storeh_pd(to.right17 + 16, _mm256_castpd256_pd128(w[0]));
    put_rows(to.left16, to.right16, even_rows(w[1], w[5]), odd16[0]);
    put_rows(to.left16 + 4, to.right16 + 4, even_rows(w[5], w[3]), odd16[1]);
    put_rows(to.left16 + 8, to.right16 + 8, even_rows(w[3], w[7]), odd16[2]);
    put_rows(to.left16 + 12, to.right16 + 12, w[7], odd16[3]);
}

// One channel's DCT in four lanes: vector v holds the elements
// mono_dct_element(v, 0..3), 4v .. 4v + 3 in an order that puts the partners
// of the first three stages in the same lane of vector v ^ 7, v ^ 3, v ^ 1;
// in the fourth stage the partner is in the other half of the same vector, in
// the fifth in the other lane of the same half. Each lane performs the generic
// form's operation: sums lo + hi, differences in the orientation of the block.
template <int stage>
inline void mono_stage(__m256d* v) {
    constexpr int mask = stage == 0 ? 7 : stage == 1 ? 3 : 1;
    for (int k = 0; k < 8; ++k) {
        const int kp = k ^ mask;
        if (kp < k) continue;  // the upper partner, done with its lower one
        const bool odd_block = stage == 1 ? (k & 4) != 0 : stage == 2 ? (k & 2) != 0 : false;
        const __m256d lo = v[k];
        const __m256d hi = v[kp];
        const __m256d c = _mm256_load_pd(dct_cos_mono[stage][k]);
        v[k] = _mm256_add_pd(lo, hi);
        v[kp] = _mm256_mul_pd(odd_block ? _mm256_sub_pd(hi, lo) : _mm256_sub_pd(lo, hi), c);
    }
}

// Blocks of four and of two, inside each vector. Even vectors hold elements
// (4v, 4v + 1, 4v + 3, 4v + 2) of an even block of four, odd vectors
// (4v + 3, 4v + 2, 4v, 4v + 1) of an odd one.
inline void mono_inner_stages(__m256d* v) {
    const __m256d c4 = _mm256_broadcast_sd(dct_cos[4]);
    for (int k = 0; k < 8; ++k) {
        const __m256d c3 = _mm256_load_pd(dct_cos_mono[3][k]);
        __m256d x = v[k];
        __m256d sw = _mm256_permute2f128_pd(x, x, 1);
        __m256d sum = _mm256_add_pd(x, sw);
        if (k & 1) {
            // Lower elements in lanes 2, 3; the odd block's upper ones take hi - lo.
            x = _mm256_blend_pd(sum, _mm256_mul_pd(_mm256_sub_pd(x, sw), c3), 0x3);
        } else {
            // Lower elements in lanes 0, 1; the even block's upper ones take lo - hi.
            x = _mm256_blend_pd(sum, _mm256_mul_pd(_mm256_sub_pd(sw, x), c3), 0xC);
        }
        sw = _mm256_permute_pd(x, 0x5);
        sum = _mm256_add_pd(x, sw);
        const __m256d lo_minus_hi = _mm256_sub_pd(sw, x);  // in an upper lane
        const __m256d hi_minus_lo = _mm256_sub_pd(x, sw);
        if (k & 1) {
            // Upper elements in lanes 0 (4v + 3, odd block) and 3 (4v + 1, even block).
            const __m256d d = _mm256_blend_pd(hi_minus_lo, lo_minus_hi, 0x8);
            v[k] = _mm256_blend_pd(sum, _mm256_mul_pd(d, c4), 0x9);
        } else {
            // Upper elements in lanes 1 (4v + 1, even block) and 2 (4v + 3, odd block).
            const __m256d d = _mm256_blend_pd(lo_minus_hi, hi_minus_lo, 0x4);
            v[k] = _mm256_blend_pd(sum, _mm256_mul_pd(d, c4), 0x6);
        }
    }
}

// Lane l of x to *p.
template <int l>
inline void store_lane(double* p, __m256d x) {
    const __m128d half = l < 2 ? _mm256_castpd256_pd128(x) : _mm256_extractf128_pd(x, 1);
    if (l & 1) {
        _mm_storeh_pd(p, half);
    } else {
        _mm_store_sd(p, half);
    }
}

// The recombination and the two columns in four lanes, one block of eight per
// lane: c[i] holds element i of the blocks (a[i], a[8 + i], a[16 + i], a[24 + i]).
// The sums that the columns take from two blocks meet in lane 2 after lane 3
// is moved there; additions are commutative, so every lane holds the generic
// form's sum exactly.
inline void mono_columns(double* col17, double* col16, __m256d* c) {
    c[2] = _mm256_add_pd(c[2], c[3]);
    c[6] = _mm256_add_pd(c[6], c[7]);
    c[4] = _mm256_add_pd(c[4], c[6]);
    c[6] = _mm256_add_pd(c[6], c[5]);
    c[5] = _mm256_add_pd(c[5], c[7]);
    auto add = [](__m256d x, __m256d y) { return _mm256_add_pd(x, y); };
    auto down = [](__m256d x) { return _mm256_permute_pd(x, 0x4); };  // lane 3 into lane 2
    const __m256d p16 = add(c[1], c[6]), p26 = add(c[2], c[6]), p24 = add(c[2], c[4]), p04 = add(c[0], c[4]);
    const __m256d p15 = add(c[1], c[5]), p35 = add(c[3], c[5]), p37 = add(c[3], c[7]);
    const __m256d d16 = down(p16), d26 = down(p26), d24 = down(p24), d04 = down(p04);
    const __m256d d15 = down(p15), d35 = down(p35), d37 = down(p37);
    auto put17 = [col17](int r) { return col17 + r; };
    auto put16 = [col16](int r) { return col16 + r; };
    store_lane<0>(put17(0), c[1]);
    store_lane<2>(put17(1), add(d16, c[1]));  // (a25 + a30) + a17
    store_lane<1>(put17(2), p16);             // a9 + a14
    store_lane<2>(put17(3), add(c[6], d16));  // a22 + (a25 + a30)
    store_lane<0>(put17(4), c[6]);
    store_lane<2>(put17(5), add(d26, c[6]));
    store_lane<1>(put17(6), p26);
    store_lane<2>(put17(7), add(c[2], d26));
    store_lane<0>(put17(8), c[2]);
    store_lane<2>(put17(9), add(d24, c[2]));
    store_lane<1>(put17(10), p24);
    store_lane<2>(put17(11), add(c[4], d24));
    store_lane<0>(put17(12), c[4]);
    store_lane<2>(put17(13), add(d04, c[4]));
    store_lane<1>(put17(14), p04);
    store_lane<2>(put17(15), add(c[0], d04));
    store_lane<0>(put17(16), c[0]);

    store_lane<0>(put16(0), c[1]);
    store_lane<2>(put16(1), add(c[1], d15));  // a17 + (a25 + a29)
    store_lane<1>(put16(2), p15);             // a9 + a13
    store_lane<2>(put16(3), add(d15, c[5]));
    store_lane<0>(put16(4), c[5]);
    store_lane<2>(put16(5), add(c[5], d35));
    store_lane<1>(put16(6), p35);
    store_lane<2>(put16(7), add(d35, c[3]));
    store_lane<0>(put16(8), c[3]);
    store_lane<2>(put16(9), add(c[3], d37));
    store_lane<1>(put16(10), p37);
    store_lane<2>(put16(11), add(d37, c[7]));
    store_lane<0>(put16(12), c[7]);
    store_lane<2>(put16(13), add(c[7], down(c[7])));  // a23 + a31
    store_lane<1>(put16(14), c[7]);
    store_lane<3>(put16(15), c[7]);
}

// Rows of a 4 x 4 block to its columns.
inline void transpose4(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

void dct32_mono_quad(double* col17, double* col16, const double* samples) {
    __m256d v[8];
    for (int k = 0; k < 8; ++k) {
        const __m256d x = _mm256_loadu_pd(samples + 4 * k);
        v[k] = (k & 1) ? _mm256_permute_pd(_mm256_permute2f128_pd(x, x, 1), 0x9) : _mm256_permute_pd(x, 0x6);
    }
    mono_stage<0>(v);
    mono_stage<1>(v);
    mono_stage<2>(v);
    mono_inner_stages(v);
    // Back to element order (4k .. 4k + 3), then block by block into lanes.
    for (int k = 0; k < 8; ++k) {
        const __m256d x = v[k];
        v[k] = (k & 1) ? _mm256_permute2f128_pd(_mm256_permute_pd(x, 0x9), _mm256_permute_pd(x, 0x9), 1)
                       : _mm256_permute_pd(x, 0x6);
    }
    __m256d c[8] = {v[0], v[2], v[4], v[6], v[1], v[3], v[5], v[7]};
    transpose4(c[0], c[1], c[2], c[3]);
    transpose4(c[4], c[5], c[6], c[7]);
    mono_columns(col17, col16, c);
}

}  // namespace

void synth_dsp_init_avx(synth_dsp& c) {
    c.dct32 = dct32_both<dct32_quad>;
    c.window_sum = window_both_quad;
    c.dct32_mono = dct32_mono_quad;
    c.window_mono = window_mono_quad;
    c.dct32_mono_two = dct32_mono_two<dct32_quad>;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
