// SPDX-License-Identifier: MIT
// Alias reduction: eight butterflies across each boundary between adjacent
// long-block subbands (ISO/IEC 11172-3, 2.4.3.4.10).
#include "layer3/l3_antialias.h"

#include <cmath>

#include "layer3/l3_dsp.h"

namespace zeb {

double antialias_cs[8];
double antialias_ca[8];

namespace {

// ISO/IEC 11172-3 Table B.9.
constexpr double antialias_ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

}  // namespace

void build_antialias_tables() {
    for (int i = 0; i < 8; ++i) {
        const double root = std::sqrt(1.0 + antialias_ci[i] * antialias_ci[i]);
        antialias_cs[i] = 1.0 / root;
        antialias_ca[i] = antialias_ci[i] / root;
    }
}

void antialias(double* block, const granule_info& gi) {
    int32_t boundaries;
    if (gi.block_type == 2) {
        if (!gi.mixed_block_flag) return;
        // Only the boundaries inside the long part of a mixed block.
        boundaries = gi.mixed_long_subbands - 1;
    } else {
        boundaries = gi.active_subbands - 1;
    }
    l3_dsp_active.antialias(block, boundaries);
}

void antialias_boundaries(double* block, int32_t boundaries) {
    for (int32_t b = 1; b <= boundaries; ++b) {
        double* lo_end = block + 18 * b - 1;
        double* hi_begin = block + 18 * b;
        for (int i = 0; i < 8; ++i) {
            const double lo = lo_end[-i];
            const double hi = hi_begin[i];
            lo_end[-i] = lo * antialias_cs[i] - hi * antialias_ca[i];
            hi_begin[i] = hi * antialias_cs[i] + lo * antialias_ca[i];
        }
    }
}

}  // namespace zeb
