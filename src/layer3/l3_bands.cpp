// Band walks, subband limits and MPEG-2/2.5 scale-factor width words.
#include "layer3/l3_bands.h"

#include <algorithm>

#include "layer3/l3_tables.h"

namespace zeb {

band_walk_entry sfb_walk_long[9][22];
band_walk_entry sfb_walk_short[9][39];
band_walk_entry sfb_walk_mixed[9][38];
const band_walk_entry* sfb_walk_begin[9][3];
const band_walk_entry* sfb_walk_end[9][3];
int32_t long_subband_limit[9][23];
int32_t short_subband_limit[9][14];
int32_t lsf_slen_table[512];
int32_t lsf_slen_table_is[256];

namespace {

band_walk_entry entry(int32_t pairs, int32_t start, int32_t window, int32_t band) {
    return {static_cast<int16_t>(pairs), static_cast<int16_t>(start), static_cast<int16_t>(window),
            static_cast<int16_t>(band)};
}

int32_t slen_word(int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t row, int32_t preflag) {
    return s0 | (s1 << 3) | (s2 << 6) | (s3 << 9) | (row << 12) | (preflag << 15);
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
        for (int s = 0; s < long_bands; ++s) m[n++] = entry(t.LW[s] / 2, t.LB[s], 3, s);
        for (int s = 3; s < 13; ++s) {
            for (int w = 0; w < 3; ++w) m[n++] = entry(t.SW[s] / 2, t.SB3[s] + w, w, s);
        }
        sfb_walk_begin[r][walk_mixed] = m;
        sfb_walk_end[r][walk_mixed] = m + n;

        band_walk_entry* sh = sfb_walk_short[r];
        n = 0;
        for (int s = 0; s < 13; ++s) {
            for (int w = 0; w < 3; ++w) sh[n++] = entry(t.SW[s] / 2, t.SB3[s] + w, w, s);
        }
        sfb_walk_begin[r][walk_short] = sh;
        sfb_walk_end[r][walk_short] = sh + n;

        band_walk_entry* lg = sfb_walk_long[r];
        for (int s = 0; s < 22; ++s) lg[s] = entry(t.LW[s] / 2, t.LB[s], 3, s);
        sfb_walk_begin[r][walk_long] = lg;
        sfb_walk_end[r][walk_long] = lg + 22;
    }

    for (int r = 0; r < 9; ++r) {
        for (int s = 0; s < 23; ++s) {
            long_subband_limit[r][s] = std::min(32, (sfb_table[r].LB[s] + 7) / 18 + 1);
        }
        for (int s = 0; s < 14; ++s) {
            short_subband_limit[r][s] = std::min(32, (sfb_table[r].SB3[s] - 1) / 18 + 1);
        }
    }

    // ISO/IEC 13818-3 scalefac_compress decoding, intensity-coded right channel.
    for (int x = 0; x < 256; ++x) {
        if (x < 180) {
            lsf_slen_table_is[x] = slen_word(x / 36, (x % 36) / 6, x % 6, 0, 3, 0);
        } else if (x < 244) {
            const int y = x - 180;
            lsf_slen_table_is[x] = slen_word(y / 16, (y % 16) / 4, y % 4, 0, 4, 0);
        } else {
            const int z = x - 244;
            lsf_slen_table_is[x] = slen_word(z / 3, z % 3, 0, 0, 5, 0);
        }
    }
    // Every other channel.
    for (int c = 0; c < 512; ++c) {
        if (c < 400) {
            lsf_slen_table[c] = slen_word((c / 16) / 5, (c / 16) % 5, (c % 16) / 4, c % 4, 0, 0);
        } else if (c < 500) {
            const int x = c - 400;
            lsf_slen_table[c] = slen_word((x / 4) / 5, (x / 4) % 5, x % 4, 0, 1, 0);
        } else {
            const int x = c - 500;
            lsf_slen_table[c] = slen_word(x / 3, x % 3, 0, 0, 2, 1);
        }
    }
}

}  // namespace zeb
