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

}  // namespace zeb
