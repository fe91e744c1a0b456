// SPDX-License-Identifier: MIT
// Test-only reference: the Layer III spectrum loop in its earlier plain form (a
// lookup and a refill per pair and per quadruple, signs from the window bit by
// bit, the block cleared first), kept to show that the library's loop gives
// exactly its values, reader position and band bounds on any bits.
#include "reference/l3_spectrum_plain.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "layer3/l3_bands.h"
#include "layer3/l3_huffman_lookup.h"
#include "layer3/l3_spectrum.h"
#include "stream/bit_cache.h"

namespace zeb_ref {

using namespace zeb;

namespace {

// ISO/IEC 11172-3 Table B.6 pre-emphasis per long band (band 21 carries none).
constexpr int32_t pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
constexpr int32_t zero_pretab[22] = {};

// Ones in a 4-bit quadruple.
constexpr int32_t ones_of[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// x with its sign bit flipped when flip is 1 (flip is 0 or 1).
inline double flip_sign(double x, uint64_t flip) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ (flip << 63));
}

}  // namespace

void decode_spectrum_plain(double* block, const scale_factors& list, granule_info& gi, int32_t sample_rate_index,
                           int32_t part2_length, bit_reader& r) {
    // The next granule starts part2_3_length bits after this one's scale
    // factors began, however many bits the data below actually uses.
    const int64_t granule_end = bit_position(r) - part2_length + gi.part2_3_length;

    std::memset(block, 0, 576 * sizeof(double));

    // The bits through a 64-bit cache, topped up before each pair to at least
    // 56 bits: a pair needs at most 19 (codeword) + 2 x (13 linbits + 1 sign) =
    // 47, a quadruple 6 + 4. The bits of the granule still unread are
    // granule_end - cache_position(c), which goes negative once decoding runs
    // past the granule's end.
    bit_cache c = cache_open(r);

    // Band walk of the block kind. A mixed flag without short blocks is a long block.
    const bool short_kind = gi.block_type == 2;
    const walk_kind kind = short_kind ? (gi.mixed_block_flag ? walk_mixed : walk_short) : walk_long;
    const band_walk_entry* walk = sfb_walk_begin[sample_rate_index][kind];
    const int32_t* pre = (!short_kind && gi.preflag) ? pretab : zero_pretab;
    const int32_t shift = (gi.scalefac_scale & 1) + 1;

    // Last band holding a nonzero value, per short window (0..2) and for the
    // long bands (3). A mixed block's short part starts at band 3.
    const int32_t short_start = kind == walk_mixed ? 2 : -1;
    int32_t last[4] = {short_start, short_start, short_start, -1};

    int32_t k = -1;          // walk entry, and scale-factor entry, of the current band
    int32_t pairs_left = 0;  // pairs still to come in the current band
    int32_t cur_window = 3;
    int32_t cur_band = 0;
    int32_t stride = 1;
    double scale = 0.0;
    double* out = block;
    // Whether the current band has a nonzero value so far; committed to last[]
    // when the band is left (a register instead of a store per value).
    uint64_t band_nonzero = 0;
    auto commit_band = [&] {
        if (band_nonzero) last[cur_window] = cur_band;
        band_nonzero = 0;
    };

    // Every pair requested fits in the walk: big_values plus two pairs per
    // quadruple never exceed 288, the pairs of every walk.
    auto next_pair = [&] {
        while (pairs_left == 0) {
            commit_band();
            const band_walk_entry& e = walk[++k];
            pairs_left = e.pairs;
            cur_window = e.window;
            cur_band = e.band;
            out = block + e.start;
            stride = cur_window == 3 ? 1 : 3;
            const int32_t base_gain = cur_window == 3 ? gi.global_gain_base : gi.subblock_gain_base[cur_window];
            // Within the gain table by construction: gains of 8 bits, subblock
            // gains of 3, scale factors of at most 5 bits, or 4 with pre-emphasis.
            const int32_t index = base_gain + ((list.sf[k] + (k < 22 ? pre[k] : 0)) << shift);
            assert(index >= gain_index_min && index <= gain_index_max);
            scale = gain_table[index];
        }
        --pairs_left;
    };
    // Pairs per big-value region.
    const int32_t bv = gi.big_values;
    assert(bv >= 0 && bv <= 288);
    const int32_t r1 = std::clamp(gi.region1_start, 0, bv);
    const int32_t r2 = std::clamp(gi.region2_start, r1, bv);
    const int32_t region_pairs[3] = {r1, r2 - r1, bv - r2};

    // Big values, decoded in full whatever the bit budget says, in runs of
    // pairs that share the region's table and the band's scale: the run keeps
    // the cache, the output position and the nonzero flag in locals.
    for (int region = 0; region < 3; ++region) {
        const huffman_lookup& h = huffman_lookups[gi.table_select[region] & 31];
        const int32_t linbits = h.linbits;
        int32_t left = region_pairs[region];
        while (left > 0) {
            if (pairs_left == 0) {
                next_pair();  // enters the next band and counts its first pair
                ++pairs_left;
            }
            const int32_t run = left < pairs_left ? left : pairs_left;
            left -= run;
            pairs_left -= run;
            bit_cache cc = c;
            double* o = out;
            const double sc = scale;
            const ptrdiff_t st = stride;
            uint64_t nz = 0;
            for (int32_t p = 0; p < run; ++p) {
                cache_refill(cc);
                int32_t length;
                const uint32_t xy = huffman_decode(h, cc.window, length);
                uint32_t x = xy >> 4, y = xy & 15;
                if (linbits == 0 || (x != 15 && y != 15)) {
                    // No escape: the sign bits follow the codeword directly
                    // (x's first, each only for a nonzero value), so both come
                    // from the window at once and the cache moves once.
                    const uint64_t after = cc.window << length;
                    const uint64_t nx = x != 0, ny = y != 0;
                    const uint64_t sx = (after >> 63) & nx;
                    const uint64_t sy = ((after << nx) >> 63) & ny;
                    cache_skip(cc, length + static_cast<int32_t>(nx + ny));
                    nz |= nx | ny;
                    o[0] = flip_sign(pow43_table[x] * sc, sx);
                    o[st] = flip_sign(pow43_table[y] * sc, sy);
                } else {
                    // Bit order: codeword, x's linbits, x's sign, y's linbits, y's sign.
                    cache_skip(cc, length);
                    const int32_t lx = x == 15 ? linbits : 0;
                    x += cache_peek(cc, lx);
                    cache_skip(cc, lx);
                    const uint64_t nx = x != 0;
                    const uint64_t sx = (cc.window >> 63) & nx;
                    cache_skip(cc, static_cast<int32_t>(nx));
                    const int32_t ly = y == 15 ? linbits : 0;
                    y += cache_peek(cc, ly);
                    cache_skip(cc, ly);
                    const uint64_t ny = y != 0;
                    const uint64_t sy = (cc.window >> 63) & ny;
                    cache_skip(cc, static_cast<int32_t>(ny));
                    nz |= nx | ny;
                    o[0] = flip_sign(pow43_table[x] * sc, sx);
                    o[st] = flip_sign(pow43_table[y] * sc, sy);
                }
                o += 2 * st;
            }
            c = cc;
            out = o;
            band_nonzero |= nz;
        }
    }

    // Quadruples while bits of the granule remain. The loop keeps the cache,
    // the output position, the band's scale and its nonzero flag in locals and
    // hands them back around the band changes and at its end.
    const huffman_lookup& quad = count1_lookups[gi.count1table_select & 1];
    {
        bit_cache cc = c;
        double* o = out;
        ptrdiff_t st = stride;
        uint64_t magnitude = std::bit_cast<uint64_t>(scale);
        uint64_t nz = 0;
        int32_t pl = pairs_left;
        auto hand_back = [&] {
            c = cc;
            out = o;
            band_nonzero |= nz;
            nz = 0;
            pairs_left = pl;
        };
        auto take_back = [&] {
            o = out;
            st = stride;
            magnitude = std::bit_cast<uint64_t>(scale);
            pl = pairs_left;
        };
        auto start_pair = [&] {
            if (pl == 0) {
                hand_back();
                next_pair();
                ++pairs_left;
                take_back();
            }
            --pl;
        };
        for (int32_t count1_limit = (288 - bv) / 2; count1_limit > 0; --count1_limit) {
            if (granule_end - cache_position(cc) <= 0) break;
            cache_refill(cc);
            int32_t length;
            const uint32_t q = huffman_decode(quad, cc.window, length);
            cache_skip(cc, length);
            const int64_t left = granule_end - cache_position(cc);
            if (left <= 0) break;  // the codeword reached past the granule: dropped
            if (left < ones_of[q & 15]) {
                // A sign bit lies past the granule's end: values up to it are
                // stored, the band of the value that lacks it is still marked,
                // and count1 ends.
                hand_back();
                int64_t remaining = left;
                for (int i = 0; i < 4; ++i) {
                    if ((i & 1) == 0) next_pair();
                    if ((q >> (3 - i)) & 1) {
                        band_nonzero = 1;
                        if (remaining <= 0) break;
                        *out = flip_sign(scale, c.window >> 63);
                        cache_skip(c, 1);
                        --remaining;
                    }
                    out += stride;
                }
                take_back();
                cc = c;
                break;
            }
            // Every sign bit is there: two pairs, each taking its sign bits from
            // the window at once, with no branch per value.
            for (int half = 0; half < 2; ++half) {
                start_pair();
                const uint64_t v0 = (q >> (3 - 2 * half)) & 1;
                const uint64_t v1 = (q >> (2 - 2 * half)) & 1;
                const uint64_t w = cc.window;
                const uint64_t s0 = (w >> 63) & v0;
                const uint64_t s1 = ((w << v0) >> 63) & v1;
                cache_skip(cc, static_cast<int32_t>(v0 + v1));
                nz |= v0 | v1;
                o[0] = std::bit_cast<double>((magnitude & (0 - v0)) | (s0 << 63));
                o[st] = std::bit_cast<double>((magnitude & (0 - v1)) | (s1 << 63));
                o += 2 * st;
            }
        }
        hand_back();
    }

    commit_band();
    cache_close(c, r);
    bits_advance(r, static_cast<int32_t>(granule_end - bit_position(r)));

    const int32_t* long_limit = long_subband_limit[sample_rate_index];
    // In range by construction, and relied on by the stages after this one:
    // zero_sfb_long 0..22; zero_sfb_short 0..13, from 3 in a mixed block;
    // active_subbands 1..32 (both subband limit tables hold 1..32).
    gi.zero_sfb_long = last[3] + 1;
    assert(gi.zero_sfb_long >= 0 && gi.zero_sfb_long <= 22);
    if (!short_kind) {
        gi.active_subbands = long_limit[gi.zero_sfb_long];
        assert(gi.active_subbands >= 1 && gi.active_subbands <= 32);
        return;
    }
    int32_t top = 0;
    for (int w = 0; w < 3; ++w) {
        gi.zero_sfb_short[w] = last[w] + 1;
        assert(gi.zero_sfb_short[w] >= short_start + 1 && gi.zero_sfb_short[w] <= 13);
        top = std::max(top, gi.zero_sfb_short[w]);
    }
    gi.active_subbands = top > 0 ? short_subband_limit[sample_rate_index][top] : long_limit[gi.zero_sfb_long];
    assert(gi.active_subbands >= 1 && gi.active_subbands <= 32);
}

}  // namespace zeb_ref
