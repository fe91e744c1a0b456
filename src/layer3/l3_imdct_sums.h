// SPDX-License-Identifier: MIT
// The nine-point cosine sums of the 36-point IMDCT factorisation, written once
// for every form: T is double in the generic form and a vector of lanes in the
// vector forms, so every lane performs the same operations in the same order.
#pragma once

#include "layer3/l3_hybrid.h"

namespace zeb {

// The sums over even j and over odd j of outputs v and 8 - v (v = 0..3) of
// nine_point_sums: s[v] = even + odd, s[8 - v] = even - odd. c holds
// imdct36_cos, as doubles or, for a vector form that keeps them, as vectors
// with the constant in every lane.
template <int v, class T, int stride, class C>
inline void nine_point_partials(const T* x, const C* c, T& even, T& odd) {
    const T x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride], x4 = x[4 * stride];
    const T x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride], x8 = x[8 * stride];
    if constexpr (v == 0) {
        even = x0 + c[2] * x2 + c[4] * x4 + c[6] * x6 + c[8] * x8;
        odd = c[1] * x1 + c[3] * x3 + c[5] * x5 + c[7] * x7;
    } else if constexpr (v == 1) {
        even = x0 - x6 + c[6] * (x2 - x4 - x8);
        odd = c[3] * (x1 - x5 - x7);
    } else if constexpr (v == 2) {
        even = x0 - c[8] * x2 - c[2] * x4 + c[6] * x6 + c[4] * x8;
        odd = c[5] * x1 - c[3] * x3 - c[7] * x5 + c[1] * x7;
    } else {
        static_assert(v == 3);
        even = x0 - c[4] * x2 + c[8] * x4 + c[6] * x6 - c[2] * x8;
        odd = c[7] * x1 - c[3] * x3 + c[1] * x5 - c[5] * x7;
    }
}

// Output 4 of nine_point_sums, which pairs with none.
template <class T, int stride>
inline T nine_point_centre(const T* x) {
    return x[0] - x[2 * stride] + x[4 * stride] - x[6 * stride] + x[8 * stride];
}

// s[v] = sum_j x[stride j] cos(pi j (2v + 1) / 18), j = 0..8. Outputs v and
// 8 - v share their partial sums: cos(pi j (17 - 2v) / 18) = (-1)^j
// cos(pi j (2v + 1) / 18), so the sums over even j and over odd j are formed
// once (nine_point_partials) and give both by sum and difference. Products
// are written constant first (c * x) for T = double and for vector types alike.
template <class T, int stride>
inline void nine_point_sums(const T* x, T* s) {
    const double* c = imdct36_cos;
    T even0, odd0, even1, odd1, even2, odd2, even3, odd3;
    nine_point_partials<0, T, stride>(x, c, even0, odd0);
    nine_point_partials<1, T, stride>(x, c, even1, odd1);
    nine_point_partials<2, T, stride>(x, c, even2, odd2);
    nine_point_partials<3, T, stride>(x, c, even3, odd3);

    s[0] = even0 + odd0;
    s[8] = even0 - odd0;
    s[1] = even1 + odd1;
    s[7] = even1 - odd1;
    s[2] = even2 + odd2;
    s[6] = even2 - odd2;
    s[3] = even3 + odd3;
    s[5] = even3 - odd3;
    s[4] = nine_point_centre<T, stride>(x);
}

// The pre-additions of imdct36 on the lines x[0..17].
template <class T>
inline void imdct36_pre_additions(T* x) {
    for (int i = 17; i >= 1; --i) x[i] = x[i] + x[i - 1];
    for (int i = 17; i >= 3; i -= 2) x[i] = x[i] + x[i - 2];
}

// Output pair v (0..8) of imdct36 from s0[v] and s1[v] of its nine-point sums:
// the windowed rows 8 - v and 9 + v added to the overlap into the column, and
// rows 26 - v and 27 + v replacing the overlap (each row read before). scale
// holds imdct36_scale, as doubles or as vectors (see nine_point_partials).
template <class T, class C>
inline void imdct36_output(int v, T s0, T s1, double* overlap, const double* w, double* column, const C* scale) {
    const T odd = scale[v] * s1;
    const T a = s0 + odd;
    const T b = s0 - odd;
    T::store(column + 32 * (8 - v), T::load(overlap + 32 * (8 - v)) + T::load(w + 8 * (8 - v)) * b);
    T::store(column + 32 * (9 + v), T::load(overlap + 32 * (9 + v)) + T::load(w + 8 * (9 + v)) * b);
    T::store(overlap + 32 * (9 + v), T::load(w + 8 * (27 + v)) * a);
    T::store(overlap + 32 * (8 - v), T::load(w + 8 * (26 - v)) * a);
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
    imdct36_pre_additions(x);

    T s0[9], s1[9];
    nine_point_sums<T, 2>(x, s0);
    nine_point_sums<T, 2>(x + 1, s1);

    for (int v = 0; v < 9; ++v) imdct36_output(v, s0[v], s1[v], overlap, w, column, imdct36_scale);
}

}  // namespace zeb
