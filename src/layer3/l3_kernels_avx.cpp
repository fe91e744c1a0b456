// SPDX-License-Identifier: MIT
// AVX forms of the Layer III kernels (compiled with AVX code generation and
// without FMA: every product is rounded before it is added). Every lane
// performs the generic form's operations in its order, so the results are the
// same bits.
//
// The IMDCT of four neighbouring subbands, one per lane (pairs keep the SSE2
// form). The alias-reduction butterflies i .. i + 3 of a boundary side by
// side, the low side read and written in reversed lane order. The
// middle/side butterfly four lines at a time.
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

// Four lanes (four neighbouring subbands) as a value type for imdct36_lanes.
struct lanes4 {
    __m256d v;
    static lanes4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static void store(double* p, lanes4 a) { _mm256_storeu_pd(p, a.v); }
};
inline lanes4 operator+(lanes4 a, lanes4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline lanes4 operator-(lanes4 a, lanes4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline lanes4 operator*(lanes4 a, lanes4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline lanes4 operator*(double c, lanes4 x) { return {_mm256_mul_pd(_mm256_set1_pd(c), x.v)}; }

// (a[0], a[1]) in the low half, (b[0], b[1]) in the high half.
inline __m256d halves(const double* a, const double* b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
}

// y[k] = (a[k], a[18 + k], a[36 + k], a[54 + k]), k = 0..17 (line k of four
// subbands 18 values apart), with imdct36's pre-additions done as the lines
// come: the additions of imdct36_pre_additions, in rising order, so that only
// the line before and the pre-added odd line two before stay live.
inline void load_pre_added_lines(const double* a, lanes4* y) {
    lanes4 prev{}, odd_prev{};
    const auto take = [&](int i, __m256d v) {
        const lanes4 line{v};
        if (i == 0) {
            y[0] = line;
            prev = line;
            return;
        }
        lanes4 sum = line + prev;  // line i + line i - 1
        prev = line;
        if (i & 1) {
            const lanes4 first = sum;
            if (i >= 3) sum = sum + odd_prev;  // + pre-added line i - 2
            odd_prev = first;
        }
        y[i] = sum;
    };
    for (int k = 0; k < 16; k += 4) {
        const __m256d r0 = _mm256_loadu_pd(a + k), r1 = _mm256_loadu_pd(a + 18 + k);
        const __m256d r2 = _mm256_loadu_pd(a + 36 + k), r3 = _mm256_loadu_pd(a + 54 + k);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        take(k, _mm256_permute2f128_pd(t0, t2, 0x20));
        take(k + 1, _mm256_permute2f128_pd(t1, t3, 0x20));
        take(k + 2, _mm256_permute2f128_pd(t0, t2, 0x31));
        take(k + 3, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
    const __m256d low = halves(a + 16, a + 36 + 16), high = halves(a + 18 + 16, a + 54 + 16);
    take(16, _mm256_unpacklo_pd(low, high));
    take(17, _mm256_unpackhi_pd(low, high));
}

// imdct36_cos and imdct36_scale in every lane, broadcast once a call.
struct imdct36_constants {
    lanes4 cos[9];
    lanes4 scale[9];
};

// Output pairs v and 8 - v of imdct36_lanes from the pre-added lines y.
template <int v>
inline void output_pairs(const lanes4* y, const imdct36_constants& k, double* overlap, const double* w,
                         double* column) {
    lanes4 even0, odd0, even1, odd1;
    nine_point_partials<v, lanes4, 2>(y, k.cos, even0, odd0);
    nine_point_partials<v, lanes4, 2>(y + 1, k.cos, even1, odd1);
    imdct36_output(v, even0 + odd0, even1 + odd1, overlap, w, column, k.scale);
    imdct36_output(8 - v, even0 - odd0, even1 - odd1, overlap, w, column, k.scale);
}

// imdct36_lanes output pair by output pair: four vectors of partial sums
// live at a time rather than eighteen sums, and the pre-added lines are read
// from memory as operands (sixteen registers hold neither set whole).
void imdct36_quad_avx(double* in, double* overlap, int32_t bt, double* column, int32_t groups) {
    const double* w = imdct_window_lanes[bt];
    imdct36_constants k;
    for (int i = 0; i < 9; ++i) {
        k.cos[i].v = _mm256_broadcast_sd(&imdct36_cos[i]);
        k.scale[i].v = _mm256_broadcast_sd(&imdct36_scale[i]);
    }
    for (int32_t g = 0; g < groups; ++g, in += 72, overlap += 4, column += 4) {
        lanes4 x[18];
        load_pre_added_lines(in, x);
        const lanes4* y = x;
        // The lines stored, and read back through y as memory operands.
        __asm__("" : "+r"(y) : : "memory");
        output_pairs<0>(y, k, overlap, w, column);
        output_pairs<1>(y, k, overlap, w, column);
        output_pairs<2>(y, k, overlap, w, column);
        output_pairs<3>(y, k, overlap, w, column);
        imdct36_output(4, nine_point_centre<lanes4, 2>(y), nine_point_centre<lanes4, 2>(y + 1), overlap, w, column,
                       k.scale);
    }
}

// The four lanes in reversed order (AVX has no single-step four-lane permute);
// the in-half swap first, which takes a load as its operand.
inline __m256d reversed(__m256d v) {
    const __m256d swapped = _mm256_permute_pd(v, 5);
    return _mm256_permute2f128_pd(swapped, swapped, 1);
}

void antialias_boundaries_avx(double* block, int32_t boundaries) {
    const __m256d cs0 = _mm256_loadu_pd(antialias_cs), cs1 = _mm256_loadu_pd(antialias_cs + 4);
    const __m256d ca0 = _mm256_loadu_pd(antialias_ca), ca1 = _mm256_loadu_pd(antialias_ca + 4);
    const auto boundary = [&](int32_t b) {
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
    };
    // Two boundaries a step (they touch different lines).
    int32_t b = 1;
    for (; b + 1 <= boundaries; b += 2) {
        boundary(b);
        boundary(b + 1);
    }
    if (b <= boundaries) boundary(b);
}

void middle_side_avx(double* left, double* right, int32_t count) {
    // The side read again after the store to the left (the channels never
    // overlap), so that both reads are operands rather than a load.
    const auto four = [left, right](int32_t i) {
        const __m256d m = _mm256_loadu_pd(left + i);
        _mm256_storeu_pd(left + i, _mm256_add_pd(m, _mm256_loadu_pd(right + i)));
        _mm256_storeu_pd(right + i, _mm256_sub_pd(m, _mm256_loadu_pd(right + i)));
    };
    int32_t i = 0;
    // Sixteen lines a step (the counts are multiples of 18), then four.
    for (; i + 16 <= count; i += 16) {
        four(i);
        four(i + 4);
        four(i + 8);
        four(i + 12);
    }
    for (; i + 4 <= count; i += 4) four(i);
    middle_side(left + i, right + i, count - i);  // the lines past the last whole vector
}

}  // namespace

void l3_dsp_init_avx(l3_dsp& c) {
    c.imdct36_quad = imdct36_quad_avx;
    c.antialias = antialias_boundaries_avx;
    c.middle_side = middle_side_avx;
}

}  // namespace zeb

#endif  // ZEB_ARCH_X86
