// SPDX-License-Identifier: MIT
// Layer III alias reduction and its butterfly coefficients.
#pragma once

#include <cstdint>

#include "layer3/l3_types.h"

namespace zeb {

// Butterfly coefficients: cs = 1/sqrt(1 + c^2), ca = c/sqrt(1 + c^2), c from
// ISO/IEC 11172-3 Table B.9 (ca is negative). Built by build_antialias_tables.
extern double antialias_cs[8];
extern double antialias_ca[8];

void build_antialias_tables();

// The butterflies across the boundaries between the long-block subbands of one
// granule and channel that may hold nonzero values.
void antialias(double* block, const granule_info& gi);

// The butterflies of boundaries 1..boundaries (between subbands b - 1 and b):
// the generic form of l3_dsp's antialias entry.
void antialias_boundaries(double* block, int32_t boundaries);

}  // namespace zeb
