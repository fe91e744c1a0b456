// SPDX-License-Identifier: MIT
// Test-only reference: the Layer III spectrum loop in its earlier plain form.
#pragma once

#include <cstdint>

#include "layer3/l3_types.h"
#include "stream/bit_reader.h"

namespace zeb_ref {

// The same contract as zeb::decode_spectrum.
void decode_spectrum_plain(double* block, const zeb::scale_factors& list, zeb::granule_info& gi,
                           int32_t sample_rate_index, int32_t part2_length, zeb::bit_reader& r);

}  // namespace zeb_ref
