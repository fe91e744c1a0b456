// SPDX-License-Identifier: MIT
// Two-lane forms of the Layer III kernels on the lane operations, shared by
// the SSE2 and the NEON files (each compiles them with its own code
// generation). Every lane performs the generic form's operations in its
// order, so the results are the generic forms' bits.
#pragma once

#include <cstdint>

#include "dsp/lane_ops.h"
#include "layer3/l3_antialias.h"
#include "layer3/l3_dsp.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_imdct_sums.h"
#include "layer3/l3_stereo.h"

namespace zeb {
namespace {

// Two lanes as a value type for the nine-point sums, with products written
// constant first as the generic form writes them.
struct lanes2 {
    v2 v;
};
inline lanes2 operator+(lanes2 a, lanes2 b) { return {v2_add(a.v, b.v)}; }
inline lanes2 operator-(lanes2 a, lanes2 b) { return {v2_sub(a.v, b.v)}; }
inline lanes2 operator*(double c, lanes2 x) { return {v2_mul(v2_set(c), x.v)}; }

// One subband's 36-point IMDCT: the even and the odd inputs of the
// factorisation in the two lanes, so both nine-point sums run as one; the
// output stage takes two values of v at a time. `in` is left unmodified.
inline void imdct36_lanes(const double* in, const double* prev, double* next, const double* window, double* column) {
    // The two pre-addition passes, x[i] += x[i - 1] (i = 17..1) and then
    // x[i] += x[i - 2] (odd i = 17..3), each on the old values, as pairs
    // (x[2j], x[2j + 1]).
    lanes2 x[9];
    v2 first[9];
    {
        const v2 v = v2_load(in);  // (x0, x1): x0 stays, x1 + x0
        first[0] = v2_low_high(v, v2_add(v, v2_lows(v, v)));
    }
    for (int j = 1; j < 9; ++j) first[j] = v2_add(v2_load(in + 2 * j), v2_load(in + 2 * j - 1));
    x[0].v = first[0];
    for (int j = 1; j < 9; ++j) x[j].v = v2_low_high(first[j], v2_add(first[j], first[j - 1]));

    lanes2 s[9];  // (s0[v], s1[v])
    nine_point_sums<lanes2, 1>(x, s);

    // Outputs v and v + 1 together.
    for (int v = 0; v < 8; v += 2) {
        const v2 s0 = v2_lows(s[v].v, s[v + 1].v);
        const v2 s1 = v2_highs(s[v].v, s[v + 1].v);
        const v2 odd = v2_mul(v2_load(imdct36_scale + v), s1);
        const v2 a = v2_add(s0, odd);
        const v2 b = v2_sub(s0, odd);
        v2_store(next + 9 + v, v2_mul(v2_load(window + 27 + v), a));
        v2_store(next + 7 - v, v2_mul(v2_load(window + 25 - v), v2_swap(a)));
        const v2 low = v2_add(v2_load(prev + 7 - v), v2_mul(v2_load(window + 7 - v), v2_swap(b)));
        const v2 high = v2_add(v2_load(prev + 9 + v), v2_mul(v2_load(window + 9 + v), b));
        v2_store_low(column + 32 * (7 - v), low);
        v2_store_high(column + 32 * (8 - v), low);
        v2_store_low(column + 32 * (9 + v), high);
        v2_store_high(column + 32 * (10 + v), high);
    }
    const double s0 = v2_first(s[8].v);
    const double s1 = v2_first(v2_swap(s[8].v));
    const double odd = imdct36_scale[8] * s1;
    const double a = s0 + odd;
    const double b = s0 - odd;
    next[17] = window[35] * a;
    next[0] = window[18] * a;
    column[0] = prev[0] + window[0] * b;
    column[32 * 17] = prev[17] + window[17] * b;
}

inline void imdct36_pair_lanes(double* in, const double* prev, double* next, const double* window,
                               const double* window_odd, double* column) {
    imdct36_lanes(in, prev, next, window, column);
    imdct36_lanes(in + 18, prev + 18, next + 18, window_odd, column + 1);
}

// Butterflies i and i + 1 of a boundary side by side, the low side read and
// written in reversed lane order.
inline void antialias_lanes(double* block, int32_t boundaries) {
    for (int32_t b = 1; b <= boundaries; ++b) {
        double* lo_end = block + 18 * b - 1;
        double* hi_begin = block + 18 * b;
        for (int i = 0; i < 8; i += 2) {
            const v2 lo = v2_swap(v2_load(lo_end - i - 1));  // lo[i], lo[i + 1]
            const v2 hi = v2_load(hi_begin + i);
            const v2 cs = v2_load(antialias_cs + i);
            const v2 ca = v2_load(antialias_ca + i);
            const v2 new_lo = v2_sub(v2_mul(lo, cs), v2_mul(hi, ca));
            const v2 new_hi = v2_add(v2_mul(hi, cs), v2_mul(lo, ca));
            v2_store(lo_end - i - 1, v2_swap(new_lo));
            v2_store(hi_begin + i, new_hi);
        }
    }
}

// Two lines at a time.
inline void middle_side_lanes(double* left, double* right, int32_t count) {
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const v2 m = v2_load(left + i);
        const v2 s = v2_load(right + i);
        v2_store(left + i, v2_add(m, s));
        v2_store(right + i, v2_sub(m, s));
    }
    middle_side(left + i, right + i, count - i);  // the lines past the last whole vector
}

// The table entries of a two-lane tier.
inline void l3_dsp_set_lanes(l3_dsp& c) {
    c.imdct36_pair = imdct36_pair_lanes;
    c.antialias = antialias_lanes;
    c.middle_side = middle_side_lanes;
}

}  // namespace
}  // namespace zeb
