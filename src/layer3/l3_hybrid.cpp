// SPDX-License-Identifier: MIT
// Hybrid filterbank of Layer III: per subband an 18-line inverse MDCT (one
// 36-point transform, or three 12-point ones for short blocks), windowing by
// block type, overlap-add with the previous granule, and the frequency
// inversion of the odd subbands (ISO/IEC 11172-3, 2.4.3.4.10).
#include "layer3/l3_hybrid.h"

#include "layer3/l3_dsp.h"
#include "layer3/l3_imdct_sums.h"

#include <cassert>
#include <initializer_list>

#include "math/table_math.h"

namespace zeb {

double imdct_window[4][36];
double imdct_window_odd[4][36];
double imdct36_scale[9];
double imdct12_scale[3];
double imdct36_cos[9];
alignas(64) double imdct_window_lanes[4][8 * 36];

namespace {

double imdct12_cos_pi6;  // cos(pi / 6)
double imdct12_cos_pi3;  // cos(pi / 3)

constexpr double pi = 3.14159265358979323846;

// Window of ISO/IEC 11172-3 for block types 0, 1 and 3.
double long_window(int bt, int i) {
    const double wide = table_sin(pi * (i + 0.5) / 36.0);
    if (bt == 0) return wide;
    // Type 1 rises like the normal window, stays flat over 18..23, falls along a short sine over
    // 24..29 and is zero from 30 on; type 3 below is its mirror image.
    if (bt == 1) {
        if (i < 18) return wide;
        if (i < 24) return 1.0;
        if (i < 30) return table_sin(pi * (i - 18 + 0.5) / 12.0);
        return 0.0;
    }
    if (i < 6) return 0.0;
    if (i < 12) return table_sin(pi * (i - 6 + 0.5) / 12.0);
    if (i < 18) return 1.0;
    return wide;
}

// Subbands from sb (even) on carry nothing new: each passes the previous
// overlap through, and the next one is silence. In pairs, which the compiler
// moves as one vector.
inline void copy_overlap(double* overlap, double* out, int32_t sb) {
    for (int32_t s = sb; s < 32; s += 2) {
        for (int t = 0; t < 32 * 18; t += 32) {
            const double a = overlap[t + s], b = overlap[t + s + 1];
            out[t + s] = a;
            out[t + s + 1] = b;
            overlap[t + s] = 0.0;
            overlap[t + s + 1] = 0.0;
        }
    }
}

}  // namespace

void build_hybrid_tables() {
    for (int bt : {0, 1, 3}) {
        for (int i = 0; i < 36; ++i) {
            const double w = long_window(bt, i);
            imdct_window[bt][i] = w == 0.0 ? 0.0 : 0.5 * w / table_cos(pi * (2 * i + 19) / 72.0);
        }
    }
    for (int k = 0; k < 9; ++k) {
        imdct36_cos[k] = table_cos(k * pi / 18.0);
        imdct36_scale[k] = 0.5 / table_cos((2 * k + 1) * pi / 36.0);
    }
    for (int k = 0; k < 3; ++k) imdct12_scale[k] = 0.5 / table_cos((2 * k + 1) * pi / 12.0);
    imdct12_cos_pi6 = table_cos(pi / 6.0);
    imdct12_cos_pi3 = table_cos(pi / 3.0);
    for (int i = 0; i < 12; ++i) {
        imdct_window[2][i] = 0.5 * table_sin(pi * (2 * i + 1) / 24.0) / table_cos(pi * (2 * i + 7) / 24.0);
    }
    for (int bt = 0; bt < 4; ++bt) {
        for (int i = 0; i < window_length[bt]; ++i) {
            imdct_window_odd[bt][i] = (i & 1) ? -imdct_window[bt][i] : imdct_window[bt][i];
        }
    }
    for (int bt : {0, 1, 3}) {
        for (int i = 0; i < 36; ++i) {
            for (int j = 0; j < 8; ++j) imdct_window_lanes[bt][8 * i + j] = (j & 1) ? imdct_window_odd[bt][i] : imdct_window[bt][i];
        }
    }
}

// x_i = sum_k X_k cos(pi (2i + 19)(2k + 1) / 72), windowed; the first half is
// added to the overlap into the column, the second half replaces the overlap
// (each row read before it is replaced).
void imdct36(double* in, double* overlap, const double* window, double* column) {
    for (int i = 17; i >= 1; --i) in[i] += in[i - 1];
    for (int i = 17; i >= 3; i -= 2) in[i] += in[i - 2];

    double s0[9], s1[9];
    nine_point_sums<double, 2>(in, s0);
    nine_point_sums<double, 2>(in + 1, s1);

    for (int v = 0; v < 9; ++v) {
        const double odd = imdct36_scale[v] * s1[v];
        const double a = s0[v] + odd;
        const double b = s0[v] - odd;
        column[32 * (8 - v)] = overlap[32 * (8 - v)] + window[8 - v] * b;
        column[32 * (9 + v)] = overlap[32 * (9 + v)] + window[9 + v] * b;
        overlap[32 * (9 + v)] = window[27 + v] * a;
        overlap[32 * (8 - v)] = window[26 - v] * a;
    }
}

// Three 12-point transforms (windows interleaved in the input), overlapped
// inside the 36-sample frame at offsets 6, 12 and 18.
void imdct12(const double* in, double* overlap, const double* window, double* column) {
    const double* W = window;
    double z[3][12];
    for (int w = 0; w < 3; ++w) {
        double a[6];
        for (int k = 0; k < 6; ++k) a[k] = in[3 * k + w];
        for (int k = 5; k >= 1; --k) a[k] += a[k - 1];
        a[5] += a[3];
        a[3] += a[1];

        a[2] *= imdct12_cos_pi6;
        a[3] *= imdct12_cos_pi6;

        const double q = a[0] - a[4];
        const double dd = (a[1] - a[5]) * imdct12_scale[1];
        const double q0 = q + dd;
        const double q1 = q - dd;

        const double g = a[0] + a[4] * imdct12_cos_pi3;
        const double e4 = g + a[2];
        const double e0 = g - a[2];

        const double h = a[1] + a[5] * imdct12_cos_pi3;
        const double e5 = (h + a[3]) * imdct12_scale[0];
        const double e1 = (h - a[3]) * imdct12_scale[2];

        const double f3 = e4 + e5;
        const double f4 = e4 - e5;
        const double f2 = e0 + e1;
        const double f0 = e0 - e1;

        double* zw = z[w];
        zw[0] = f0 * W[0];
        zw[5] = f0 * W[5];
        zw[1] = q1 * W[1];
        zw[4] = q1 * W[4];
        zw[2] = f4 * W[2];
        zw[3] = f4 * W[3];
        zw[6] = f2 * W[6];
        zw[11] = f2 * W[11];
        zw[7] = q0 * W[7];
        zw[10] = q0 * W[10];
        zw[8] = f3 * W[8];
        zw[9] = f3 * W[9];
    }

    for (int t = 0; t < 6; ++t) column[32 * t] = overlap[32 * t];
    for (int t = 6; t < 12; ++t) column[32 * t] = overlap[32 * t] + z[0][t - 6];
    for (int t = 12; t < 18; ++t) column[32 * t] = overlap[32 * t] + z[0][t - 6] + z[1][t - 12];
    for (int t = 0; t < 6; ++t) overlap[32 * t] = z[1][t + 6] + z[2][t];
    for (int t = 6; t < 12; ++t) overlap[32 * t] = z[2][t];
    for (int t = 12; t < 18; ++t) overlap[32 * t] = 0.0;
}

void imdct36_pair(double* in, double* overlap, int32_t bt, double* column) {
    imdct36(in, overlap, imdct_window[bt], column);
    imdct36(in + 18, overlap + 1, imdct_window_odd[bt], column + 1);
}

void imdct36_pairs(double* in, double* overlap, int32_t bt, double* column, int32_t groups) {
    for (int32_t g = 0; g < 2 * groups; g += 2) imdct36_pair(in + 18 * g, overlap + g, bt, column + g);
}

void hybrid_synthesis(l3_overlap& overlap, double* block, double* out, const granule_info& gi) {
    double* const o = overlap.values;
    const l3_dsp& k = l3_dsp_active;

    const int32_t active = gi.active_subbands;
    assert(active >= 1 && active <= 32);
    int32_t sb = 0;
    if (gi.mixed_block_flag) {
        assert(gi.mixed_long_subbands == 2 || gi.mixed_long_subbands == 4);
        k.imdct36_pair(block, o, 0, out, gi.mixed_long_subbands / 2);
        sb = gi.mixed_long_subbands;
    }
    const int32_t bt = gi.block_type & 3;
    if (bt == 2) {
        for (; sb < active; sb += 2) {
            imdct12(block + 18 * sb, o + sb, imdct_window[2], out + sb);
            imdct12(block + 18 * (sb + 1), o + sb + 1, imdct_window_odd[2], out + sb + 1);
        }
    } else {
        // Subbands go in pairs up to the first even one at or above active,
        // eight or four at a time where the tier has such forms.
        const int32_t end = (active + 1) & ~1;
        if (k.imdct36_oct != nullptr && end - sb >= 8) {
            const int32_t n = (end - sb) / 8;
            k.imdct36_oct(block + 18 * sb, o + sb, bt, out + sb, n);
            sb += 8 * n;
        }
        if (k.imdct36_quad != nullptr && end - sb >= 4) {
            const int32_t n = (end - sb) / 4;
            k.imdct36_quad(block + 18 * sb, o + sb, bt, out + sb, n);
            sb += 4 * n;
        }
        if (sb < end) {
            k.imdct36_pair(block + 18 * sb, o + sb, bt, out + sb, (end - sb) / 2);
            sb = end;
        }
    }
    if (sb < 32) copy_overlap(o, out, sb);
}

}  // namespace zeb
