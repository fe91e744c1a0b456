// SPDX-License-Identifier: MIT
// Layer I/II quantisation tables and the Layer II allocation tables.
#pragma once

#include <cstdint>

namespace zeb {

// One entry of a Layer II allocation row. Entry 0 of a row holds (nbal, 0),
// nbal being the width of the subband's allocation code; entry a >= 1 holds
// the quantisation of allocation code a:
//   grouped (3, 5, 9 levels): bits = width of the grouped code (5, 7, 10),
//                             levels_or_offset = number of levels (> 0);
//   ungrouped (2^k - 1 levels): bits = k, levels_or_offset = -(2^(k-1) - 1) (< 0), the offset
//                             that centres a raw code.
// A row has 2^nbal entries and rows follow each other without gaps.
struct l2_alloc_entry {
    int16_t bits;
    int16_t levels_or_offset;
};
static_assert(sizeof(l2_alloc_entry) == 4);

struct l2_alloc_table {
    const l2_alloc_entry* rows;  // row of subband 0; the next row starts 2^nbal entries on
    int32_t sblimit;             // subbands with an allocation row
};

// ISO/IEC 11172-3 Tables 3-B.2a..d (0..3) and ISO/IEC 13818-3 Table B.1 (4).
extern const l2_alloc_table layer2_alloc_tables[5];

// The allocation table number of a frame: table 4 for every low-sampling-frequency
// frame, else by rate, channel count and bit rate.
int32_t layer2_table_number(int32_t lsf, int32_t sample_rate_index, int32_t channels, int32_t bitrate_index);

// Quantiser factor of each dequant_table row: 0, -2/3, 2 / (2^r - 1) for r = 2..16,
// then the grouped values -4/5, -2/5, 2/5, 4/5 and -8/9, -4/9, -2/9, 2/9, 4/9, 8/9.
extern const double dequant_factors[27];

// dequant_table[r][s] = dequant_factors[r] * 2^((3 - s) / 3) for s = 0..62
// (the scale factors of ISO/IEC 11172-3 Table 3-B.1); column 63 is 0.0, so
// the Layer II scale-factor index 63 silences. Built by build_layer2_tables.
extern double dequant_table[27][64];

// Rows of the three samples (first, second, third) of every grouped code; a code
// c >= n^3 keeps (0, 0, 0) and decodes to three zeros. Built by build_layer2_tables.
struct l2_grouping_tables {
    int32_t levels_3[32][3];
    int32_t levels_5[128][3];
    int32_t levels_9[1024][3];
};
extern l2_grouping_tables grouping_tables;

// The grouping table of a grouped class (3, 5 or 9 levels); its size is
// 2^bits of that class, so every code read with the class's width indexes it.
inline const int32_t (*grouping_rows(int32_t levels))[3] {
    return levels == 3 ? grouping_tables.levels_3
         : levels == 5 ? grouping_tables.levels_5
                       : grouping_tables.levels_9;
}

// The values of the grouped classes by scale factor, for the decoding loop:
// grouped_values[s][k] = dequant_table[r][s] for the rows r of the grouped
// levels, k = r for r = 0, 1, 2 and k = r - 14 for r = 17 .. 26 (entries 13 ..
// 15 are 0.0). One scale factor's values fill two cache lines.
extern double grouped_values[64][16];

// The same rows as grouping_tables in that index, entry c holding k of its
// first, second and third sample in bits 0-3, 4-7 and 8-11. 2.3 KiB.
struct l2_grouping_levels {
    uint16_t levels_3[32];
    uint16_t levels_5[128];
    uint16_t levels_9[1024];
};
extern l2_grouping_levels grouping_levels;

inline const uint16_t* grouping_level_rows(int32_t levels) {
    return levels == 3 ? grouping_levels.levels_3
         : levels == 5 ? grouping_levels.levels_5
                       : grouping_levels.levels_9;
}

// Builds dequant_table, grouping_tables, grouped_values and grouping_levels; once per process.
void build_layer2_tables();

}  // namespace zeb
