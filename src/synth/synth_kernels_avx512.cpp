// SPDX-License-Identifier: MIT
// AVX-512 form of the two-channel window sum (compiled with AVX-512 F code
// generation and without FMA: every product is rounded before it is added):
// eight lanes, left and right of sample k, of its mirror 32 - k, of sample
// k + 1 and of its mirror 31 - k, the history pairs of rows k and k + 1
// broadcast into the two halves; every lane runs the generic chain of sums.
// One channel runs four rows per vector, sample and mirror of each. The
// other kernels stay those of the tier below.

// GCC 12's AVX-512 headers pass an uninitialised vector as the unused
// pass-through of their masked builtins (insert, extract), which its own
// -Wuninitialized then reports inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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
#include "synth/synth_quad_rows.h"

namespace zeb {

namespace {

// Rows first, first + 2, ... in pairs (k, k + 1), all chains at once.
template <int pairs>
inline void oct_rows(uint8_t* out, const double* half, const double (*wo)[8], int first) {
    auto put = [out](int j, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * j), v); };
    auto rows_at = [half](int k, int c) {
        const __m256d a = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(half + 32 * k + 2 * c));
        const __m256d b = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(half + 32 * k + 32 + 2 * c));
        return _mm512_insertf64x4(_mm512_castpd256_pd512(a), b, 1);
    };
    __m512d acc[pairs];
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        acc[i] = _mm512_mul_pd(rows_at(k, 0), _mm512_loadu_pd(wo[32 * k]));
    }
    for (int c = 1; c < 16; ++c) {
        for (int i = 0; i < pairs; ++i) {
            const int k = first + 2 * i;
            acc[i] = _mm512_add_pd(acc[i], _mm512_mul_pd(rows_at(k, c), _mm512_loadu_pd(wo[32 * k + c])));
        }
    }
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        const __m256d lo = _mm512_castpd512_pd256(acc[i]);
        const __m256d hi = _mm512_extractf64x4_pd(acc[i], 1);
        put(k, _mm256_castpd256_pd128(lo));
        put(32 - k, _mm256_extractf128_pd(lo, 1));
        put(k + 1, _mm256_castpd256_pd128(hi));
        put(31 - k, _mm256_extractf128_pd(hi, 1));
    }
}

// One channel, rows 4q .. 4q + 3 (q = 0..3) at once: lanes (sample k, its
// mirror 32 - k, sample k + 1, its mirror 31 - k) for k = 4q and k = 4q + 2,
// the history of each row broadcast into its two lanes.
inline void mono_rows(uint8_t* out, const double* half, const double (*wo)[8]) {
    auto put = [out](int j, __m128d v) { _mm_storeu_pd(reinterpret_cast<double*>(out + 8 * j), v); };
    auto rows_at = [half](int k, int c) {
        const double* h = half + 32 * k + 2 * c;
        __m512d v = _mm512_set1_pd(h[0]);
        v = _mm512_mask_broadcastsd_pd(v, 0x0C, _mm_load_sd(h + 32));
        v = _mm512_mask_broadcastsd_pd(v, 0x30, _mm_load_sd(h + 64));
        return _mm512_mask_broadcastsd_pd(v, 0xC0, _mm_load_sd(h + 96));
    };
    __m512d acc[4];
    for (int q = 0; q < 4; ++q) acc[q] = _mm512_mul_pd(rows_at(4 * q, 0), _mm512_loadu_pd(wo[32 * q]));
    for (int c = 1; c < 16; ++c) {
        for (int q = 0; q < 4; ++q) {
            acc[q] = _mm512_add_pd(acc[q], _mm512_mul_pd(rows_at(4 * q, c), _mm512_loadu_pd(wo[32 * q + c])));
        }
    }
    for (int q = 0; q < 4; ++q) {
        for (int part = 0; part < 2; ++part) {
            const int k = 4 * q + 2 * part;
            const __m256d v = part == 0 ? _mm512_castpd512_pd256(acc[q]) : _mm512_extractf64x4_pd(acc[q], 1);
            const __m128d a = _mm256_castpd256_pd128(v);    // sample k, mirror 32 - k
            const __m128d b = _mm256_extractf128_pd(v, 1);  // sample k + 1, mirror 31 - k
            put(k, _mm_unpacklo_pd(a, b));
            if (k > 0) {
                put(31 - k, _mm_unpackhi_pd(b, a));  // 31 - k, 32 - k
            } else {
                // Row 0 has no mirror: only sample 31, from row 1.
                const double m = _mm_cvtsd_f64(_mm_unpackhi_pd(b, b));
                std::memcpy(out + 8 * 31, &m, 8);
            }
        }
    }
}

// Row 16 of one channel: its even columns, no mirror.
inline void mono_row16(uint8_t* out, const double* half, const double (*w16)[2]) {
    const double* h16 = half + 32 * 16;
    __m128d v = _mm_mul_sd(_mm_load_sd(h16), _mm_load_sd(w16[0]));
    for (int c = 2; c < 16; c += 2) v = _mm_add_sd(v, _mm_mul_sd(_mm_load_sd(h16 + 2 * c), _mm_load_sd(w16[c])));
    const double y = _mm_cvtsd_f64(v);
    std::memcpy(out + 8 * 16, &y, 8);
}

void window_sum_avx512(uint8_t* out, const double* half, int offset, int channels) {
    if (channels != 2) {
        mono_rows(out, half, synth_window_mono_oct + 16 - offset);
        mono_row16(out, half, synth_window_dual + 16 - offset + 32 * 16);
        return;
    }
    const double(*wq)[4] = synth_window_quad + 16 - offset;
    oct_rows<7>(out, half, synth_window_oct + 16 - offset, 1);
    quad_rows<1>(out, half, wq, 15);
    pair_rows_0_16(out, half, wq);
}

}  // namespace

void synth_dsp_init_avx512(synth_dsp& c) { c.window_sum = window_sum_avx512; }

}  // namespace zeb

#endif  // ZEB_ARCH_X86
