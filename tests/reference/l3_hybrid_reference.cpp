// SPDX-License-Identifier: MIT
#include "reference/l3_hybrid_reference.h"

#include <cmath>

namespace zeb_ref {

namespace {

// Computes the Layer III antialias butterflies and hybrid filterbank as plain cosine sums in
// double precision. hybrid chooses a 36-point or three 12-point transforms for each subband;
// either fills 36 samples, the first 18 added to prev and the last 18 left in next. antialias
// works in place and is not called by hybrid, so the caller applies it beforehand. The caller also
// carries next over as the following granule's prev.
constexpr double pi = 3.14159265358979323846;

}  // namespace

double long_window(int bt, int i) {
    const double wide = std::sin(pi / 36 * (i + 0.5));
    switch (bt) {
        case 1:
            if (i < 18) return wide;
            if (i < 24) return 1.0;
            if (i < 30) return std::sin(pi / 12 * (i - 18 + 0.5));
            return 0.0;
        case 3:
            if (i < 6) return 0.0;
            if (i < 12) return std::sin(pi / 12 * (i - 6 + 0.5));
            if (i < 18) return 1.0;
            return wide;
        default:
            return wide;
    }
}

void imdct36_windowed(const double* lines, int bt, bool invert, double* z36) {
    for (int i = 0; i < 36; ++i) {
        double x = 0;
        for (int k = 0; k < 18; ++k) x += lines[k] * std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
        const double sign = (invert && (i & 1)) ? -1.0 : 1.0;
        z36[i] = sign * long_window(bt, i) * x;
    }
}

void imdct12_frame(const double* interleaved, bool invert, double* r36) {
    for (int i = 0; i < 36; ++i) r36[i] = 0;
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 12; ++i) {
            double y = 0;
            for (int k = 0; k < 6; ++k) y += interleaved[3 * k + w] * std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1));
            // Accumulates because neighbouring windows overlap by six samples: they cover 6..17,
            // 12..23 and 18..29, leaving 0..5 and 30..35 zero.
            r36[6 + 6 * w + i] += std::sin(pi / 24 * (2 * i + 1)) * y;
        }
    }
    if (invert) {
        for (int i = 1; i < 36; i += 2) r36[i] = -r36[i];
    }
}

void antialias(double* block, int boundaries) {
    static const double ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int b = 1; b <= boundaries; ++b) {
        for (int i = 0; i < 8; ++i) {
            const double cs = 1.0 / std::sqrt(1.0 + ci[i] * ci[i]);
            const double ca = ci[i] / std::sqrt(1.0 + ci[i] * ci[i]);
            const double lo = block[18 * b - 1 - i];
            const double hi = block[18 * b + i];
            block[18 * b - 1 - i] = lo * cs - hi * ca;
            block[18 * b + i] = hi * cs + lo * ca;
        }
    }
}

void hybrid(const double* block, int block_type, int mixed_long_subbands, const double* prev, double* out,
            double* next) {
    for (int sb = 0; sb < 32; ++sb) {
        double z[36];
        const bool invert = (sb & 1) != 0;
        // Tested before the block type, so with 2 mixed subbands and block type 2, subbands 0 and
        // 1 are long and 2..31 short.
        if (sb < mixed_long_subbands) {
            imdct36_windowed(block + 18 * sb, 0, invert, z);
        } else if (block_type == 2) {
            imdct12_frame(block + 18 * sb, invert, z);
        } else {
            imdct36_windowed(block + 18 * sb, block_type, invert, z);
        }
        for (int t = 0; t < 18; ++t) {
            // Output is ordered by time slot, the overlap by subband: sb = 3, t = 2 writes out[67]
            // from prev[56]. prev is read before next is written at the same index, so both may be
            // one array.
            out[32 * t + sb] = prev[18 * sb + t] + z[t];
            next[18 * sb + t] = z[18 + t];
        }
    }
}

}  // namespace zeb_ref
