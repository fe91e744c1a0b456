// SPDX-License-Identifier: MIT
// Band walks and subband limits, derived from sfb_table.
#include "layer3/l3_bands.h"

#include <algorithm>

#include "layer3/l3_tables.h"

namespace zeb {

band_walk_entry sfb_walk_long[9][22];
band_walk_entry sfb_walk_short[9][39];
band_walk_entry sfb_walk_mixed[9][38];
const band_walk_entry* sfb_walk_begin[9][3];
uint8_t long_pair_slot[9][288];
int32_t long_subband_limit[9][23];
int32_t short_subband_limit[9][14];

namespace {

band_walk_entry entry(int32_t pairs, int32_t start, int32_t window, int32_t band) {
    return {static_cast<int16_t>(pairs), static_cast<int16_t>(start), static_cast<int16_t>(window),
            static_cast<int16_t>(band)};
}

}  // namespace

void build_band_tables() {
    for (int r = 0; r < 9; ++r) {
        const sfb_row& t = sfb_table[r];

        band_walk_entry* m = sfb_walk_mixed[r];
        // The long part of a mixed block is the lines of subbands 0 and 1 (36
        // lines) at every rate but 8 kHz, where six long bands reach line 72; in
        // both cases it ends where short band 3 begins, so the short part uses
        // the plain interleaved positions.
        const int long_bands = r < 3 ? 8 : 6;
        int n = 0;
        for (int s = 0; s < long_bands; ++s) m[n++] = entry(t.long_widths[s] / 2, t.long_bounds[s], 3, s);
        for (int s = 3; s < 13; ++s) {
            for (int w = 0; w < 3; ++w) m[n++] = entry(t.short_widths[s] / 2, t.short_bounds3[s] + w, w, s);
        }
        sfb_walk_begin[r][walk_mixed] = m;

        band_walk_entry* sh = sfb_walk_short[r];
        n = 0;
        for (int s = 0; s < 13; ++s) {
            for (int w = 0; w < 3; ++w) sh[n++] = entry(t.short_widths[s] / 2, t.short_bounds3[s] + w, w, s);
        }
        sfb_walk_begin[r][walk_short] = sh;

        band_walk_entry* lg = sfb_walk_long[r];
        for (int s = 0; s < 22; ++s) lg[s] = entry(t.long_widths[s] / 2, t.long_bounds[s], 3, s);
        sfb_walk_begin[r][walk_long] = lg;
        for (int s = 0; s < 22; ++s) {
            for (int p = t.long_bounds[s] / 2; p < t.long_bounds[s + 1] / 2; ++p) long_pair_slot[r][p] = static_cast<uint8_t>(2 * s);
        }
    }

    for (int r = 0; r < 9; ++r) {
        for (int s = 0; s < 23; ++s) {
            long_subband_limit[r][s] = std::min(32, (sfb_table[r].long_bounds[s] + 7) / 18 + 1);
        }
        for (int s = 0; s < 14; ++s) {
            short_subband_limit[r][s] = std::min(32, (sfb_table[r].short_bounds3[s] - 1) / 18 + 1);
        }
    }
}

}  // namespace zeb
