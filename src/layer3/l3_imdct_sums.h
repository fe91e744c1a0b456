// SPDX-License-Identifier: MIT
// The nine-point cosine sums of the 36-point IMDCT factorisation, written once
// for every form: T is double in the generic form and a vector of lanes in the
// vector forms, so every lane performs the same operations in the same order.
#pragma once

#include "layer3/l3_hybrid.h"

namespace zeb {

// s[v] = sum_j x[stride j] cos(pi j (2v + 1) / 18), j = 0..8. Outputs v and
// 8 - v share their partial sums: cos(pi j (17 - 2v) / 18) = (-1)^j
// cos(pi j (2v + 1) / 18), so the sums over even j and over odd j are formed
// once and give both by sum and difference. Products are written constant
// first (c * x) for T = double and for vector types alike.
template <class T, int stride>
inline void nine_point_sums(const T* x, T* s) {
    const double* c = imdct36_cos;
    const T x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride], x4 = x[4 * stride];
    const T x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride], x8 = x[8 * stride];

    const T even0 = x0 + c[2] * x2 + c[4] * x4 + c[6] * x6 + c[8] * x8;
    const T odd0 = c[1] * x1 + c[3] * x3 + c[5] * x5 + c[7] * x7;
    const T even1 = x0 - x6 + c[6] * (x2 - x4 - x8);
    const T odd1 = c[3] * (x1 - x5 - x7);
    const T even2 = x0 - c[8] * x2 - c[2] * x4 + c[6] * x6 + c[4] * x8;
    const T odd2 = c[5] * x1 - c[3] * x3 - c[7] * x5 + c[1] * x7;
    const T even3 = x0 - c[4] * x2 + c[8] * x4 + c[6] * x6 - c[2] * x8;
    const T odd3 = c[7] * x1 - c[3] * x3 + c[1] * x5 - c[5] * x7;

    s[0] = even0 + odd0;
    s[8] = even0 - odd0;
    s[1] = even1 + odd1;
    s[7] = even1 - odd1;
    s[2] = even2 + odd2;
    s[6] = even2 - odd2;
    s[3] = even3 + odd3;
    s[5] = even3 - odd3;
    s[4] = x0 - x2 + x4 - x6 + x8;
}

// imdct36 of as many subbands as T has lanes, from an even one on, lane j
// for subband j: x[k] holds line k of every lane's subband (before the
// pre-additions, which are done here), overlap and column point at the first
// subband's place (row t 32 apart), w = imdct_window_lanes[bt]. T has
// +, - and * (lane by lane, and double * T with the constant in every lane),
// T::load and T::store of as many neighbouring values as it has lanes. Every
// lane performs imdct36's operations in its order, and reads each overlap row
// before it replaces it.
template <class T>
inline void imdct36_lanes(T* x, double* overlap, const double* w, double* column) {
    for (int i = 17; i >= 1; --i) x[i] = x[i] + x[i - 1];
    for (int i = 17; i >= 3; i -= 2) x[i] = x[i] + x[i - 2];

    T s0[9], s1[9];
    nine_point_sums<T, 2>(x, s0);
    nine_point_sums<T, 2>(x + 1, s1);

    for (int v = 0; v < 9; ++v) {
        const T odd = imdct36_scale[v] * s1[v];
        const T a = s0[v] + odd;
        const T b = s0[v] - odd;
        T::store(column + 32 * (8 - v), T::load(overlap + 32 * (8 - v)) + T::load(w + 8 * (8 - v)) * b);
        T::store(column + 32 * (9 + v), T::load(overlap + 32 * (9 + v)) + T::load(w + 8 * (9 + v)) * b);
        T::store(overlap + 32 * (9 + v), T::load(w + 8 * (27 + v)) * a);
        T::store(overlap + 32 * (8 - v), T::load(w + 8 * (26 - v)) * a);
    }
}

}  // namespace zeb
