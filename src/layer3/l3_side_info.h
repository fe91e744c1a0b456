// SPDX-License-Identifier: MIT
// Layer III side information.
#pragma once

#include <cstdint>

#include "layer3/l3_types.h"
#include "stream/bit_reader.h"

namespace zeb {

// Reads the side information after the header and CRC word. Returns 1 when all
// of it was read, 0 when it is invalid (big_values above 288, window switching
// with block_type 0); parsing stops at the invalid field. main_data_begin is
// read first and is valid in both cases.
int parse_side_info(bit_reader& r, int32_t channels, int32_t lsf, int32_t sample_rate_index,
                    int32_t ms_stereo, side_info& si);

}  // namespace zeb
