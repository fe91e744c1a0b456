// SPDX-License-Identifier: MIT
// The Layer III bit reservoir: main data that later frames may point back to.
#pragma once

#include <cstdint>

namespace zeb {

// Largest Layer III frame main data (1441 - 4 - 9 = 1428) after the largest
// reach-back (511), with room to spare; bytes past the fill read as zero.
inline constexpr int32_t main_data_reservoir_size = 2568;

struct l3_reservoir {
    uint8_t main_data_reservoir[main_data_reservoir_size];
    int32_t reservoir_fill;  // valid bytes at the start of main_data_reservoir
};

}  // namespace zeb
