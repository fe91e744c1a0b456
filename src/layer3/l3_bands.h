// SPDX-License-Identifier: MIT
// Band walks and subband limits, derived from sfb_table by build_band_tables.
#pragma once

#include <cstdint>

namespace zeb {

// One step of a band walk: `pairs` value pairs of `band`, starting at block
// entry `start`. Window 0..2 is a short window (values 3 entries apart), 3 a
// long band (contiguous values).
struct band_walk_entry {
    int16_t pairs;
    int16_t start;
    int16_t window;
    int16_t band;
};

// Long blocks: long bands 0..21.
extern band_walk_entry sfb_walk_long[9][22];
// Short blocks: short bands 0..12, windows 0..2 within each band.
extern band_walk_entry sfb_walk_short[9][39];
// Mixed blocks. MPEG-1 rates: long bands 0..7, then short bands 3..12 (38
// entries). MPEG-2/2.5 rates: long bands 0..5, then short bands 3..12 (36
// entries), which lines up with the 6 + 27 scale factors those streams carry.
// Both end exactly at entry 576.
extern band_walk_entry sfb_walk_mixed[9][38];

enum walk_kind : int32_t { walk_mixed = 0, walk_short = 1, walk_long = 2 };
// Per sample_rate_index and walk_kind: the first entry. Every walk ends where
// its entries reach line 576.
extern const band_walk_entry* sfb_walk_begin[9][3];
// Per sample_rate_index, twice the long band of each of the 288 value pairs:
// the place of the band's scale in a table that holds each scale twice.
extern uint8_t long_pair_slot[9][288];

// [r][s] = min(32, (long_bounds[s] + 7) / 18 + 1): subbands that can be nonzero once
// every line from long band s on is zero, counting the antialias spread.
extern int32_t long_subband_limit[9][23];
// [r][s] = min(32, (short_bounds3[s] - 1) / 18 + 1): subbands covering the interleaved
// positions below short band s.
extern int32_t short_subband_limit[9][14];

void build_band_tables();

}  // namespace zeb
