// Requantisation tables of the Layer III spectrum stage.
#pragma once

#include <cstdint>

namespace zeb {

// gain_table[k] = 2^(-(k + 210) / 4) for k = gain_index_min..gain_index_max. The
// range covers every index the side information and scale factors can form, up
// to the 5-bit scale factors of an MPEG-2/2.5 intensity-coded right channel
// (2 + 8 * 7 + 31 * 4 = 182).
inline constexpr int32_t gain_index_min = -256;
inline constexpr int32_t gain_index_max = 182;
extern double gain_table_storage[gain_index_max - gain_index_min + 1];
inline double* const gain_table = gain_table_storage - gain_index_min;

// pow43_table[n] = n^(4/3), n = 0..8206 (15 + 8191, the largest escape value).
inline constexpr int32_t pow43_size = 8207;
extern double pow43_table[pow43_size];

}  // namespace zeb
