// SPDX-License-Identifier: MIT
// Two-lane forms of the Layer III kernels on the lane operations, shared by
// the SSE2, NEON and WebAssembly files (each compiles them with its own code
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

// Two lanes (two neighbouring subbands) as a value type for imdct36_lanes,
// with products written constant first as the generic form writes them.
struct lanes2 {
    v2 v;
    static lanes2 load(const double* p) { return {v2_load(p)}; }
    static void store(double* p, lanes2 a) { v2_store(p, a.v); }
};
inline lanes2 operator+(lanes2 a, lanes2 b) { return {v2_add(a.v, b.v)}; }
inline lanes2 operator-(lanes2 a, lanes2 b) { return {v2_sub(a.v, b.v)}; }
inline lanes2 operator*(lanes2 a, lanes2 b) { return {v2_mul(a.v, b.v)}; }
inline lanes2 operator*(double c, lanes2 x) { return {v2_mul(v2_set(c), x.v)}; }

// An even subband and the odd one after it, one per lane: line k of both
// gathered into x[k], two lines of each subband per load.
inline void imdct36_pair_lanes(double* in, double* overlap, int32_t bt, double* column, int32_t groups) {
    for (int32_t g = 0; g < groups; ++g, in += 36, overlap += 2, column += 2) {
#if defined(__wasm__)
        // The pointers opaque to clang each pass, so that the pass's 36
        // addresses are offsets of its loads and stores rather than as many
        // variables kept across passes, which V8 spills.
        const double* w = imdct_window_lanes[bt];
        __asm__("" : "+r"(in), "+r"(overlap), "+r"(column), "+r"(w));
#endif
        lanes2 x[18];
        for (int k = 0; k < 18; k += 2) {
            const v2 even = v2_load(in + k), odd = v2_load(in + 18 + k);
            x[k].v = v2_lows(even, odd);
            x[k + 1].v = v2_highs(even, odd);
        }
#if defined(__wasm__)
        imdct36_lanes(x, overlap, w, column);
#else
        imdct36_lanes(x, overlap, imdct_window_lanes[bt], column);
#endif
    }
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
