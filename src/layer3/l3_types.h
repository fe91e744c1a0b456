// SPDX-License-Identifier: MIT
// Records the Layer III stages pass along. The stages run, per granule and
// channel: scale factors -> spectrum (Huffman + requantisation) -> stereo
// (middle/side, intensity) -> antialias -> hybrid filterbank -> synthesis.
#pragma once

#include <cstdint>

namespace zeb {

// Side information of one granule and channel, with region bounds already in
// value pairs and gains as gain_table indices.
struct granule_info {
    int32_t scfsi;               // granule 0: -1 (no reuse); granule 1: the 4 scfsi bits (MPEG-1)
    int32_t part2_3_length;      // bits of scale factors plus Huffman data
    int32_t big_values;          // value pairs in the big-value regions, at most 288
    int32_t scalefac_compress;   // 4 bits (MPEG-1) or 9 bits (MPEG-2/2.5)
    int32_t block_type;          // 0 normal, 1 start, 2 short, 3 stop
    int32_t mixed_block_flag;
    int32_t table_select[3];
    int32_t zero_sfb_short[3];   // per window: last short band with a nonzero value + 1
    int32_t zero_sfb_long;       // last long band with a nonzero value + 1
    int32_t active_subbands;     // subbands from 0 that may hold nonzero values, 1..32
    int32_t region1_start;       // first value pair of region 1
    int32_t region2_start;       // first value pair of region 2
    int32_t preflag;
    int32_t scalefac_scale;
    int32_t count1table_select;
    int32_t subblock_gain_base[3];  // per window: global_gain_base + 8 * subblock_gain
    int32_t global_gain_base;       // -global_gain, + 2 in middle/side frames
    // Subbands from 0 that a mixed block codes as long lines: 2, or 4 at 8 kHz,
    // where the six long bands of the mixed layout reach line 72.
    int32_t mixed_long_subbands;
};

struct side_info {
    int32_t main_data_begin;
    int32_t private_bits;
    granule_info gr[2][2];  // [channel][granule]
};

// Scale factors of one channel in band-walk order, kept across the granules of
// a frame (scfsi reuse).
struct scale_factors {
    int32_t sf[39];
    // MPEG-2/2.5 only: per entry, the intensity position that marks a band as
    // not intensity-coded, 2^slen - 1 of the partition the entry was read from;
    // -1 when the partition had slen 0 (position 0 is then the legal centre).
    int32_t illegal_position[39];
};

}  // namespace zeb
