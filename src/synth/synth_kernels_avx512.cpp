// SPDX-License-Identifier: MIT
// AVX-512 forms of the synthesis kernels (compiled with AVX-512 F code
// generation and without FMA: every product is rounded before it is added).
// The window sums run eight rows of a channel's history column per vector,
// for a sample's sum and its mirror's; every lane runs the generic chain of
// sums. The two-channel DCT
// (also one channel's DCT of two slots) runs four elements of both channels
// per vector; the one-slot one-channel DCT stays the tier below's.

#include "dsp/avx512_warnings.h"  // first: before any path to <immintrin.h>
#include "synth/synth_dsp.h"

#if ZEB_ARCH_X86

#if !defined(__AVX512F__)
#error "synth_kernels_avx512.cpp must be compiled with AVX-512 F code generation"
#endif
#if defined(__FMA__) && !defined(__clang__)  // clang's AVX-512 F implies it (see tier_list.h)
#error "synth_kernels_avx512.cpp must not be compiled with FMA: products must round before the sum"
#endif

#include <immintrin.h>

#include "synth/synth_lanes.h"

namespace zeb {

namespace {

// Two channels: lanes rows 8q .. 8q + 7 of a column of each channel feed
// samples 8q .. 8q + 7 (fwd) and their mirrors 32 - 8q .. 25 - 8q (mir), the
// factors loaded once for both channels; all sixteen rows at once, eight
// chains. Row 0's mirror is computed and not stored.
void window_both_oct(uint8_t* out, const double* half, int offset) {
    const double(*wc)[2][16] = synth_window_cols + 16 - offset;
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 16 * j); };
    const double* right = half + synth_channel_size;
    __m512d f[2][2], m[2][2];
    for (int q = 0; q < 2; ++q) {
        const __m512d wf = held(_mm512_load_pd(wc[0][0] + 8 * q)), wm = held(_mm512_load_pd(wc[0][1] + 8 * q));
        const __m512d l = held(_mm512_loadu_pd(half + 8 * q)), r = held(_mm512_loadu_pd(right + 8 * q));
        f[0][q] = _mm512_mul_pd(l, wf);
        m[0][q] = _mm512_mul_pd(l, wm);
        f[1][q] = _mm512_mul_pd(r, wf);
        m[1][q] = _mm512_mul_pd(r, wm);
    }
    for (int c = 1; c < 16; ++c) {
        for (int q = 0; q < 2; ++q) {
            const __m512d wf = held(_mm512_load_pd(wc[c][0] + 8 * q)), wm = held(_mm512_load_pd(wc[c][1] + 8 * q));
            const __m512d l = held(_mm512_loadu_pd(half + synth_stride * c + 8 * q));
            const __m512d r = held(_mm512_loadu_pd(right + synth_stride * c + 8 * q));
            f[0][q] = _mm512_add_pd(f[0][q], _mm512_mul_pd(l, wf));
            m[0][q] = _mm512_add_pd(m[0][q], _mm512_mul_pd(l, wm));
            f[1][q] = _mm512_add_pd(f[1][q], _mm512_mul_pd(r, wf));
            m[1][q] = _mm512_add_pd(m[1][q], _mm512_mul_pd(r, wm));
        }
    }
    both_row16(out, half, offset);
    // (left, right) pairs of lanes 0..3 and 4..7, and of lanes 7..4 and 3..0
    // (the mirrors in ascending order); indices 8.. pick the right channel.
    const __m512i first = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i second = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512i upper_down = _mm512_set_epi64(12, 4, 13, 5, 14, 6, 15, 7);
    const __m512i lower_down = _mm512_set_epi64(8, 0, 9, 1, 10, 2, 11, 3);
    for (int q = 0; q < 2; ++q) {
        const int k = 8 * q;
        _mm512_storeu_pd(at(k), _mm512_permutex2var_pd(f[0][q], first, f[1][q]));
        _mm512_storeu_pd(at(k + 4), _mm512_permutex2var_pd(f[0][q], second, f[1][q]));
        _mm512_storeu_pd(at(25 - k), _mm512_permutex2var_pd(m[0][q], upper_down, m[1][q]));  // mirrors 25 - k .. 28 - k
        const __m512d last = _mm512_permutex2var_pd(m[0][q], lower_down, m[1][q]);           // 29 - k .. 32 - k
        if (k > 0) {
            _mm512_storeu_pd(at(29 - k), last);
        } else {
            _mm512_mask_storeu_pd(at(29), 0x3F, last);
        }
    }
}

// One channel: lanes rows 8q .. 8q + 7 of a column feed
// samples 8q .. 8q + 7 (fwd) and their mirrors 32 - 8q .. 25 - 8q (mir); row
// 0's mirror lane is computed and not stored.
void window_mono_oct(uint8_t* out, const double* half, int offset) {
    const double(*wc)[2][16] = synth_window_cols + 16 - offset;
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 8 * j); };
    __m512d f[2], m[2];
    for (int q = 0; q < 2; ++q) {
        const __m512d h = held(_mm512_loadu_pd(half + 8 * q));
        f[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][0] + 8 * q));
        m[q] = _mm512_mul_pd(h, _mm512_load_pd(wc[0][1] + 8 * q));
    }
    for (int c = 1; c < 16; ++c) {
        for (int q = 0; q < 2; ++q) {
            const __m512d h = held(_mm512_loadu_pd(half + synth_stride * c + 8 * q));
            f[q] = _mm512_add_pd(f[q], _mm512_mul_pd(h, _mm512_load_pd(wc[c][0] + 8 * q)));
            m[q] = _mm512_add_pd(m[q], _mm512_mul_pd(h, _mm512_load_pd(wc[c][1] + 8 * q)));
        }
    }
    mono_row16(out, half, offset);
    const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    _mm512_storeu_pd(at(0), f[0]);
    _mm512_storeu_pd(at(8), f[1]);
    _mm512_mask_storeu_pd(at(25), 0x7F, _mm512_permutexvar_pd(reverse, m[0]));  // mirrors 25 .. 31
    _mm512_storeu_pd(at(17), _mm512_permutexvar_pd(reverse, m[1]));              // mirrors 17 .. 24
}

// Both channels' DCT in eight lanes: vector K holds the four-lane form's
// vectors (synth_kernels_avx.cpp) 2K and 2K + 1, the odd one first when K is
// odd, that is (left, right) of elements 4K .. 4K + 3. With that order the
// partner of every lane of a vector sits in the same lane of one other vector
// in the first three stages; the fourth pairs the two halves of each vector,
// the fifth the two quarters of each half. Each lane performs the generic
// form's operation: sums lo + hi, differences in the orientation of their
// block.
constexpr int oct_quad(int v, int half) { return 2 * v + ((half ^ v) & 1); }
// Element of lane pair j (0, 1) of the four-lane form's vector k.
constexpr int quad_pair_element(int k, int j) { return 2 * k + ((j ^ k) & 1); }

// One stage with blocks of n >= 8 values.
template <int n, int stage>
inline void oct_stage(__m512d* v) {
    for (int k = 0; k < 8; ++k) {
        if ((4 * k) % n >= n / 2) continue;  // the upper partner, done with its lower one
        const int kp = k ^ (n / 4 - 1);
        const bool odd_block = ((4 * k) / n) & 1;
        const __m512d lo = v[k];
        const __m512d hi = v[kp];
        const __m512d c = _mm512_load_pd(dct_cos_oct[stage][k]);
        v[k] = _mm512_add_pd(lo, hi);
        v[kp] = _mm512_mul_pd(odd_block ? _mm512_sub_pd(hi, lo) : _mm512_sub_pd(lo, hi), c);
    }
}

// Blocks of four (the halves of each vector; the lower partner is the even
// four-lane vector, in half K & 1) and of two (the quarters of each half).
inline void oct_inner_stages(__m512d* v) {
    const __m512d c3 = _mm512_broadcast_f64x4(_mm256_load_pd(dct_cos_quad[3][0]));
    const __m512d c4 = _mm512_set1_pd(dct_cos[4][0]);
    for (int k = 0; k < 8; ++k) {
        __m512d x = v[k];
        __m512d sw = _mm512_shuffle_f64x2(x, x, 0x4E);  // halves swapped
        __m512d sum = _mm512_add_pd(x, sw);
        // In the upper half x is hi and sw lo; an odd block takes hi - lo.
        __m512d d = (k & 1) ? _mm512_sub_pd(x, sw) : _mm512_sub_pd(sw, x);
        x = _mm512_mask_mul_pd(sum, (k & 1) ? 0x0F : 0xF0, d, c3);
        // Quarters: in each half, four-lane vector q's upper element is in
        // quarter 0 (q odd, odd block: hi - lo) or quarter 1 (q even, even
        // block: lo - hi).
        sw = _mm512_shuffle_f64x2(x, x, 0xB1);  // quarters swapped in each half
        sum = _mm512_add_pd(x, sw);
        const __mmask8 upper = (k & 1) ? 0xC3 : 0x3C;
        const __mmask8 odd = (k & 1) ? 0x03 : 0x30;
        d = _mm512_mask_sub_pd(_mm512_sub_pd(sw, x), odd, x, sw);
        v[k] = _mm512_mask_mul_pd(sum, upper, d, c4);
    }
}

void dct32_oct(const dct32_pair_places& to, const double* left, const double* right) {
    // (left, right) of elements 4K, 4K + 1, 4K + 3, 4K + 2, or for odd K
    // 4K + 3, 4K + 2, 4K, 4K + 1 (indices 8.. pick the right channel).
    const __m512i even = _mm512_set_epi64(10, 2, 11, 3, 9, 1, 8, 0);
    const __m512i odd = _mm512_set_epi64(9, 1, 8, 0, 10, 2, 11, 3);
    __m512d v[8];
    for (int k = 0; k < 8; ++k) {
        const __m512d l = _mm512_castpd256_pd512(_mm256_loadu_pd(left + 4 * k));
        const __m512d r = _mm512_castpd256_pd512(_mm256_loadu_pd(right + 4 * k));
        v[k] = _mm512_permutex2var_pd(l, (k & 1) ? odd : even, r);
    }
    oct_stage<32, 0>(v);
    oct_stage<16, 1>(v);
    oct_stage<8, 2>(v);
    oct_inner_stages(v);

    v2 a[32];
    for (int k = 0; k < 8; ++k) {
        for (int h = 0; h < 2; ++h) {
            const __m256d q = h ? _mm512_extractf64x4_pd(v[k], 1) : _mm512_castpd512_pd256(v[k]);
            const int quad = oct_quad(k, h);
            a[quad_pair_element(quad, 0)] = _mm256_castpd256_pd128(q);
            a[quad_pair_element(quad, 1)] = _mm256_extractf128_pd(q, 1);
        }
    }
    for (int g = 0; g < 32; g += 8) dct32_pair_group(a + g);
    dct32_pair_columns(to, a);
}

}  // namespace

void synth_dsp_init_avx512(synth_dsp& c) {
    c.dct32 = dct32_both<dct32_oct>;
    c.window_sum = window_both_oct;
    c.window_mono = window_mono_oct;
    c.dct32_mono_two = dct32_mono_two<dct32_oct>;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
