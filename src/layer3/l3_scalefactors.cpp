// SPDX-License-Identifier: MIT
// Layer III scale factors, written in the order the spectrum stage walks the
// bands of the block (see sfb_walk_* in l3_bands.h).
#include "layer3/l3_scalefactors.h"

#include <bit>

#include "stream/bit_cache.h"

namespace zeb {

int32_t lsf_slen_table[512];
int32_t lsf_slen_table_is[256];

namespace {

// ISO/IEC 11172-3 slen1/slen2 by the 4-bit scalefac_compress.
constexpr int32_t slen1_table[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr int32_t slen2_table[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// ISO/IEC 13818-3 nr_of_sfb_block, as [block kind: long, short, mixed][row][partition].
constexpr int32_t nr_of_sfb_table[3][6][4] = {
    {{6, 5, 5, 5}, {6, 5, 7, 3}, {11, 10, 0, 0}, {7, 7, 7, 0}, {6, 6, 6, 3}, {8, 8, 5, 0}},
    {{9, 9, 9, 9}, {9, 9, 12, 6}, {18, 18, 0, 0}, {12, 12, 12, 0}, {12, 9, 9, 6}, {15, 12, 9, 0}},
    {{6, 9, 9, 9}, {6, 9, 12, 6}, {15, 18, 0, 0}, {6, 15, 12, 0}, {6, 12, 9, 6}, {6, 18, 9, 0}},
};

constexpr bool rows_sum(int kind, int total) {
    for (const auto& row : nr_of_sfb_table[kind]) {
        if (row[0] + row[1] + row[2] + row[3] != total) return false;
    }
    return true;
}
// 21 long bands; 12 short bands x 3 windows; 6 long bands + 9 short bands x 3.
static_assert(rows_sum(0, 21) && rows_sum(1, 36) && rows_sum(2, 33));

// count values of `bits` bits (0..4) each. A width of 0 reads zeros. Up to
// 56 bits (every long-block group) come from one refill, and the window turns
// left by `bits` a value, which brings the value to its bottom bits (one
// shift count for the whole run); the turned-in bits are cleared at the end,
// which leaves the window as shifting it would.
[[gnu::always_inline]] inline int32_t* read_values(int32_t* sf, int32_t count, int32_t bits, bit_cache& c) {
    const int32_t total = count * bits;
    if (total <= 56) {
        if (c.n < total) cache_refill(c);
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        uint64_t w = c.window;
        for (int32_t i = 0; i < count; ++i) {
            w = std::rotl(w, bits);
            *sf++ = static_cast<int32_t>(w & mask);
        }
        c.window = w & ~((uint64_t{1} << total) - 1);
        c.n -= total;
        return sf;
    }
    for (int32_t i = 0; i < count; ++i) *sf++ = static_cast<int32_t>(cache_read(c, bits));
    return sf;
}

int32_t slen_word(int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t row, int32_t preflag) {
    return s0 | (s1 << 3) | (s2 << 6) | (s3 << 9) | (row << 12) | (preflag << 15);
}

}  // namespace

void build_scalefactor_tables() {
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

namespace {

int32_t read_mpeg1(int32_t* sf, const granule_info& gi, bit_cache& r) {
    const int32_t s1 = slen1_table[gi.scalefac_compress & 15];
    const int32_t s2 = slen2_table[gi.scalefac_compress & 15];

    if (gi.block_type == 2) {
        // Short bands 0..5 (mixed: long bands 0..7 and short bands 3..5) with s1,
        // short bands 6..11 with s2; short band 12 carries none. scfsi does not apply.
        const int32_t first = gi.mixed_block_flag ? 17 : 18;
        sf = read_values(sf, first, s1, r);
        sf = read_values(sf, 18, s2, r);
        sf[0] = sf[1] = sf[2] = 0;
        return first * s1 + 18 * s2;
    }

    int32_t bits = 0;
    if (gi.scfsi < 0) {
        read_values(read_values(sf, 11, s1, r), 10, s2, r);
        bits = 11 * s1 + 10 * s2;
    } else {
        // Band groups 0-5, 6-10, 11-15, 16-20; a set scfsi bit keeps granule 0's values.
        constexpr int32_t group_start[5] = {0, 6, 11, 16, 21};
        for (int g = 0; g < 4; ++g) {
            if (gi.scfsi & (8 >> g)) continue;
            const int32_t width = g < 2 ? s1 : s2;
            const int32_t count = group_start[g + 1] - group_start[g];
            read_values(sf + group_start[g], count, width, r);
            bits += count * width;
        }
    }
    sf[21] = 0;
    return bits;
}

}  // namespace

int32_t read_scale_factors_mpeg1(scale_factors& list, const granule_info& gi, bit_reader& r) {
    bit_cache c = cache_open(r);
    const int32_t bits = read_mpeg1(list.sf, gi, c);
    cache_close(c, r);
    return bits;
}

int32_t read_scale_factors_lsf(scale_factors& list, granule_info& gi, int32_t intensity, bit_reader& r) {
    const int32_t compress = gi.scalefac_compress & 511;
    const int32_t word = intensity ? lsf_slen_table_is[compress >> 1] : lsf_slen_table[compress];
    gi.preflag = (word >> 15) & 1;
    const int32_t kind = gi.block_type != 2 ? 0 : (gi.mixed_block_flag ? 2 : 1);
    const int32_t row = (word >> 12) & 7;

    int32_t k = 0;
    int32_t bits = 0;
    bit_cache c = cache_open(r);
    for (int i = 0; i < 4; ++i) {
        const int32_t count = nr_of_sfb_table[kind][row][i];
        const int32_t slen = (word >> (3 * i)) & 7;
        // In MPEG-2/2.5 intensity stereo the largest value of a partition's width
        // marks a band as not intensity-coded; a width of 0 has no such value.
        const int32_t illegal = slen > 0 ? (1 << slen) - 1 : -1;
        for (int32_t j = 0; j < count; ++j, ++k) {
            list.sf[k] = static_cast<int32_t>(cache_read(c, slen));
            list.illegal_position[k] = illegal;
        }
        bits += count * slen;
    }
    cache_close(c, r);
    // The bands that carry no scale factor: long band 21, short band 12 per window,
    // and in a mixed block also what the walk's six long bands leave over.
    for (int32_t z = 0; z < 2 * kind + 1; ++z, ++k) {
        list.sf[k] = 0;
        list.illegal_position[k] = -1;
    }
    return bits;
}

int32_t scale_factor_bits(const granule_info& gi, int32_t lsf, int32_t intensity) {
    if (lsf) {
        const int32_t compress = gi.scalefac_compress & 511;
        const int32_t word = intensity ? lsf_slen_table_is[compress >> 1] : lsf_slen_table[compress];
        const int32_t kind = gi.block_type != 2 ? 0 : (gi.mixed_block_flag ? 2 : 1);
        const int32_t row = (word >> 12) & 7;
        int32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits += nr_of_sfb_table[kind][row][i] * ((word >> (3 * i)) & 7);
        return bits;
    }
    const int32_t s1 = slen1_table[gi.scalefac_compress & 15];
    const int32_t s2 = slen2_table[gi.scalefac_compress & 15];
    if (gi.block_type == 2) return (gi.mixed_block_flag ? 17 : 18) * s1 + 18 * s2;
    if (gi.scfsi < 0) return 11 * s1 + 10 * s2;
    constexpr int32_t group_bands[4] = {6, 5, 5, 5};
    int32_t bits = 0;
    for (int g = 0; g < 4; ++g) {
        if (!(gi.scfsi & (8 >> g))) bits += group_bands[g] * (g < 2 ? s1 : s2);
    }
    return bits;
}

}  // namespace zeb
