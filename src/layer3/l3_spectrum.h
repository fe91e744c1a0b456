// SPDX-License-Identifier: MIT
// The Layer III spectrum stage (Huffman decoding with requantisation) and its
// requantisation tables.
#pragma once

#include <cstdint>

#include "layer3/l3_types.h"
#include "stream/bit_reader.h"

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

void build_requant_tables();  // gain_table, pow43_table

// Huffman decoding with requantisation of one granule and channel into 576
// values. Leaves r at the first bit after the granule's part2_3_length bits
// (counted from where the scale factors began), whatever the data consumed, and
// sets gi's zero_sfb_long, zero_sfb_short and active_subbands.
void decode_spectrum(double* block, const scale_factors& list, granule_info& gi, int32_t sample_rate_index,
                     int32_t part2_length, bit_reader& r);

}  // namespace zeb
