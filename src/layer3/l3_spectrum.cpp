// SPDX-License-Identifier: MIT
// Layer III Huffman decoding fused with requantisation: one granule and channel
// of main data to 576 spectral values, short windows already interleaved.
#include "layer3/l3_spectrum.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "layer3/l3_bands.h"
#include "layer3/l3_huffman_lookup.h"
#include "math/table_math.h"
#include "stream/bit_cache.h"

namespace zeb {

double gain_table_storage[gain_index_max - gain_index_min + 1];
double pow43_table[pow43_size];

namespace {

// signed_pow43[2 v + s] = pow43_table[v], negated when s is 1, for the values
// a codeword gives without linbits (v = 0..15); +0 for v = 0 whatever s is. A
// product with the gain then carries the sign: IEEE multiplication is
// symmetric in sign, so (-a) g has exactly the bits of -(a g).
double signed_pow43[32];

// signed_pow43_pairs[16 a + b] = {signed_pow43[a], signed_pow43[b]}: the two
// values of a signed pair entry (a, b < 16: values up to 7) in one load.
alignas(16) double signed_pow43_pairs[256][2];

}  // namespace

void build_requant_tables() {
    // Entry k is 2^(i/4) with i = -(k + 210): i runs down as k runs up.
    table_exp2_quarters(-(gain_index_max + 210), -(gain_index_min + 210), gain_table_storage);
    std::reverse(std::begin(gain_table_storage), std::end(gain_table_storage));
    for (int32_t n = 0; n < pow43_size; ++n) pow43_table[n] = table_pow43(n);
    for (int32_t v = 0; v < 16; ++v) {
        signed_pow43[2 * v] = pow43_table[v];
        signed_pow43[2 * v + 1] = v == 0 ? 0.0 : -pow43_table[v];
    }
    for (int32_t a = 0; a < 16; ++a) {
        for (int32_t b = 0; b < 16; ++b) {
            signed_pow43_pairs[16 * a + b][0] = signed_pow43[a];
            signed_pow43_pairs[16 * a + b][1] = signed_pow43[b];
        }
    }
}

namespace {

// ISO/IEC 11172-3 Table B.6 pre-emphasis per long band (band 21 carries none).
constexpr int32_t pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
constexpr int32_t zero_pretab[22] = {};

// x with its sign bit flipped when flip is 1 (flip is 0 or 1).
inline double flip_sign(double x, uint64_t flip) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ (flip << 63));
}

// One pair without linbits from the leaf entry e at the top of the window: the
// sign bits follow the codeword (x's first, each only for a nonzero value), so
// both come from the window at once and the cache moves once, by the entry's
// count of codeword and sign bits. Returns e for the nonzero test.
[[gnu::always_inline]] inline uint32_t plain_pair(bit_cache& c, uint32_t e, double* o, ptrdiff_t st,
                                                  const double* scale) {
    const uint64_t after = c.window << ((e >> 6) & 31);
    const uint64_t nx = (e & huffman_x_flag) != 0;
    const double x = signed_pow43[((e >> 19) & 30) | (after >> 63)];
    const double y = signed_pow43[((e >> 15) & 30) | ((after << nx) >> 63)];
    cache_skip(c, static_cast<int32_t>(e & 63));
    o[0] = x * scale[0];
    o[st] = y * scale[1];
    return e;
}

// The bits of a pair's return word that are nonzero exactly when a value of
// the pair is: a leaf's value, or a signed pair (bits 16..23).
constexpr uint32_t pair_nonzero = 0x00FF0000u;

// One pair of a signed table: the pair and its signs in one lookup, and the
// two signed powers in one load; the longest codes take the generic lookup.
[[gnu::always_inline]] inline uint32_t signed_pair(bit_cache& c, const pair_lookup& p, const huffman_lookup& g,
                                                   double* o, ptrdiff_t st, const double* scale) {
    const uint32_t e = p.signed_table[c.window >> (64 - p.bits)];
    if (e & signed_slow_flag) [[unlikely]] {
        return plain_pair(c, huffman_entry(g.table, g.bits, c.window), o, st, scale);
    }
    const double* v = reinterpret_cast<const double*>(reinterpret_cast<const unsigned char*>(signed_pow43_pairs) +
                                                      ((e >> 2) & 0xFF0u));
    cache_skip(c, static_cast<int32_t>(e & 63));
    // Both products before the stores: at stride 1 they are one vector product.
    const double x = v[0] * scale[0], y = v[1] * scale[1];
    o[0] = x;
    o[st] = y;
    return e << 10;  // the signed pair to bits 16..23, as a leaf's value
}

// One pair of a table without linbits in its own form (signed or not).
template <int32_t kind>
[[gnu::always_inline]] inline uint32_t short_code_pair(bit_cache& c, const pair_lookup& p, const huffman_lookup& g,
                                                       double* o, ptrdiff_t st, const double* scale) {
    if constexpr (kind == pair_signed) {
        return signed_pair(c, p, g, o, st, scale);
    } else {
        uint32_t e = p.table[c.window >> (64 - pair_wide_bits)];
        if (e & pair_slow_flag) [[unlikely]] e = huffman_entry(g.table, g.bits, c.window);
        return plain_pair(c, e, o, st, scale);
    }
}

// One pair of a table with linbits, with no branch on escapes: every field's
// place follows from the entry (bit order: codeword, x's linbits, x's sign,
// y's linbits, y's sign; an escaped value is nonzero), whose bit count holds
// the linbits too, so the cache moves once per pair, by up to 19 + 2 x (13 +
// 1) = 47 bits after a refill to 56. Without escapes the fields reduce to
// those of plain_pair, and a product with its sign flipped afterwards has
// exactly the bits of one with the sign taken from signed_pow43.
[[gnu::always_inline]] inline uint32_t escape_pair(bit_cache& c, const pair_lookup& p, const huffman_lookup& g,
                                                   double* o, ptrdiff_t st, const double* scale) {
    const uint32_t linbits = static_cast<uint32_t>(p.linbits);
    uint32_t e = p.table[c.window >> (64 - pair_wide_bits)];
    if (e & pair_slow_flag) [[unlikely]] {
        e = huffman_entry(g.table, g.bits, c.window);
        e += (((e >> 13) & 1) + ((e >> 14) & 1)) * linbits;
    }
    // Masks rather than conditions, so that no escape costs a branch.
    const int32_t lx = static_cast<int32_t>(linbits & (0u - ((e >> 13) & 1)));
    const int32_t ly = static_cast<int32_t>(linbits & (0u - ((e >> 14) & 1)));
    const uint64_t nx = (e >> 11) & 1;
    const uint64_t ny = (e >> 12) & 1;
    const uint64_t wx = c.window << ((e >> 6) & 31);  // x's linbits on
    const uint32_t x = ((e >> 20) & 15) + static_cast<uint32_t>((wx >> 1) >> (63 - lx));
    const uint64_t sx = ((wx << lx) >> 63) & nx;
    const uint64_t wy = (wx << lx) << nx;  // y's linbits on
    const uint32_t y = ((e >> 16) & 15) + static_cast<uint32_t>((wy >> 1) >> (63 - ly));
    const uint64_t sy = ((wy << ly) >> 63) & ny;
    cache_skip(c, static_cast<int32_t>(e & 63));
    o[0] = flip_sign(pow43_table[x] * scale[0], sx);
    o[st] = flip_sign(pow43_table[y] * scale[1], sy);
    return e;
}

// Long blocks: the values lie in stream order, so the big values go in one
// run per region and the quadruples in one run, without band changes: each
// pair finds its band's scale through long_pair_slot.
struct long_decoder {
    bit_cache c;
    double* block;
    double* o;  // next value
    const granule_info* gi;
    const uint8_t* pair_slot;  // of each value pair, its band's place in band_scale
    int32_t region_pairs[3];
    int32_t region;  // next region to enter
    int32_t left;    // pairs left in the current region
    const pair_lookup* p;
    const huffman_lookup* g;
    int64_t granule_end;
    int64_t budget;  // bits of the granule still unread, once count1 starts
    int32_t quads;   // quadruples still allowed
    int32_t marked;  // a nonzero value whose sign bit lies past the granule's end, or -1
    // Each long band b's scale twice, at 2 b and 2 b + 1: the scale operand of
    // a pair's two products.
    alignas(16) double band_scale[44];
};

// The scale of the pair at s.o.
inline double pair_scale(const long_decoder& s) { return s.band_scale[s.pair_slot[(s.o - s.block) >> 1]]; }

// Enters the next region with pairs; false when the big values are done.
inline bool next_region(long_decoder& s) {
    while (s.left == 0) {
        if (s.region == 3) return false;
        s.p = &pair_lookups[s.gi->table_select[s.region] & 31];
        s.g = &huffman_lookups[s.gi->table_select[s.region] & 31];
        s.left = s.region_pairs[s.region++];
    }
    return true;
}

// Pairs per refill of the bit cache to 56 bits: a pair of a signed table
// takes at most 13 bits, one of tables 13 and 15 at most 21, one of
// pair_escape at most 28 and one of pair_escape_long up to 47
// (build_huffman_lookups checks them).
template <int32_t kind>
inline constexpr int32_t pairs_per_refill = kind == pair_signed ? 4 : kind == pair_escape_long ? 1 : 2;

// One pair of a table in its form.
template <int32_t kind>
[[gnu::always_inline]] inline uint32_t any_pair(bit_cache& c, const pair_lookup& p, const huffman_lookup& g, double* o,
                                                ptrdiff_t st, const double* scale) {
    if constexpr (kind == pair_escape || kind == pair_escape_long) {
        return escape_pair(c, p, g, o, st, scale);
    } else {
        return short_code_pair<kind>(c, p, g, o, st, scale);
    }
}

// A run of pairs of one table in its form at stride st; pairs_per_refill<kind>
// pairs per refill. Returns nonzero when a value was nonzero.
template <int32_t kind>
[[gnu::always_inline]] inline uint32_t run_pairs(bit_cache& c, const pair_lookup& p, const huffman_lookup& g,
                                                  double* o, ptrdiff_t st, const double* scale, int32_t run) {
    constexpr int32_t per = pairs_per_refill<kind>;
    uint32_t any = 0;
    for (; run >= per; run -= per) {
        cache_refill(c);
        for (int32_t k = 0; k < per; ++k) {
            any |= any_pair<kind>(c, p, g, o, st, scale);
            o += 2 * st;
        }
    }
    if (run > 0) {
        cache_refill(c);
        for (; run > 0; --run) {
            any |= any_pair<kind>(c, p, g, o, st, scale);
            o += 2 * st;
        }
    }
    return any & pair_nonzero;
}

// A run of a short block's band, out of line: the four forms' loops of the
// rarer short blocks stay apart from the long blocks' code in the instruction
// cache.
template <int32_t kind>
[[gnu::noinline]] uint32_t band_run(bit_cache& c, const pair_lookup& p, const huffman_lookup& g, double* o, ptrdiff_t st,
                                    const double* scale, int32_t run) {
    return run_pairs<kind>(c, p, g, o, st, scale, run);
}

// The pairs of the current region, in locals: pairs_per_refill<kind> pairs
// per refill, each with the scale of its band.
template <int32_t kind>
inline void long_region(long_decoder& s) {
    constexpr int32_t per = pairs_per_refill<kind>;
    bit_cache c = s.c;
    const pair_lookup p = *s.p;
    const huffman_lookup g = *s.g;
    const uint8_t* slot = s.pair_slot + ((s.o - s.block) >> 1);
    const double* const band_scale = s.band_scale;
    double* o = s.o;
    int32_t left = s.left;
    for (; left >= per; left -= per) {
        cache_refill(c);
        for (int32_t k = 0; k < per; ++k) {
            any_pair<kind>(c, p, g, o, 1, band_scale + *slot++);
            o += 2;
        }
    }
    if (left > 0) {
        cache_refill(c);
        for (; left > 0; --left) {
            any_pair<kind>(c, p, g, o, 1, band_scale + *slot++);
            o += 2;
        }
    }
    s.c = c;
    s.o = o;
    s.left = 0;
}

// The big values of a long block, a loop per region in its table's form.
inline void long_big_values(long_decoder& s) {
    while (next_region(s)) {
        switch (s.p->kind) {
            case pair_signed: long_region<pair_signed>(s); break;
            case pair_unsigned: long_region<pair_unsigned>(s); break;
            case pair_escape: long_region<pair_escape>(s); break;
            default: long_region<pair_escape_long>(s); break;
        }
    }
}

inline void start_quads(long_decoder& s) {
    s.budget = s.granule_end - cache_position(s.c);
    s.quads = (288 - s.gi->big_values) / 2;
}

// The quadruple whose bits reach past the granule's end (the budget before
// it is s.budget): past the end the codeword is dropped; otherwise a sign bit
// lies past it: values up to it are stored, the band of the value that lacks
// it is still marked, and count1 ends.
inline void last_quad(long_decoder& s) {
    s.quads = 0;
    if (s.budget <= 0) return;
    int32_t length;
    const uint32_t q = huffman_decode(count1_lookups[s.gi->count1table_select & 1], s.c.window, length);
    cache_skip(s.c, length);
    int64_t remaining = s.budget - length;
    if (remaining <= 0) return;
    for (int i = 0; i < 4; ++i) {
        if ((q >> (3 - i)) & 1) {
            s.marked = static_cast<int32_t>(s.o - s.block);
            if (remaining <= 0) break;
            *s.o = flip_sign(pair_scale(s), s.c.window >> 63);
            cache_skip(s.c, 1);
            --remaining;
        } else {
            *s.o = 0.0;
        }
        ++s.o;
    }
}

// The two values of a pair of value codes (c = bits 6..9 or 10..13 of a joint
// entry; a code is 0 for 0, 1 for +1, 2 for -1, the first value's in the low
// two bits) in one load. The product with the band's scale is exactly the
// scale or its negation.
alignas(16) constexpr double unit_pairs[16][2] = {
    {0.0, 0.0},  {1.0, 0.0},  {-1.0, 0.0},  {0.0, 0.0},  {0.0, 1.0},  {1.0, 1.0},  {-1.0, 1.0},  {0.0, 1.0},
    {0.0, -1.0}, {1.0, -1.0}, {-1.0, -1.0}, {0.0, -1.0}, {0.0, 0.0},  {1.0, 0.0},  {-1.0, 0.0},  {0.0, 0.0},
};

// One quadruple from its joint entry e, both halves with their bands' scales.
// The products before the stores: each half is one vector product.
[[gnu::always_inline]] inline void store_quad(uint32_t e, double* o, const uint8_t* slot,
                                              const double* band_scale) {
    const double* first = band_scale + slot[0];
    const double* second = band_scale + slot[1];
    // Each code pair's byte offset in unit_pairs (16 bytes an entry) straight
    // from the entry, a shift and a mask each.
    const auto* units = reinterpret_cast<const unsigned char*>(unit_pairs);
    const double* a = reinterpret_cast<const double*>(units + ((e >> 2) & 0xF0u));
    const double* b = reinterpret_cast<const double*>(units + ((e >> 6) & 0xF0u));
    const double o0 = a[0] * first[0], o1 = a[1] * first[1];
    const double o2 = b[0] * second[0], o3 = b[1] * second[1];
    o[0] = o0;
    o[1] = o1;
    o[2] = o2;
    o[3] = o3;
}

// The quadruples of a long block, in locals, five (10 bits each) per refill
// to 56 bits: while the budget holds five whole ones, without a test per
// quadruple; then one at a time against the budget, until a quadruple reaches
// past the granule's end (last_quad).
inline void long_count1(long_decoder& s) {
    const uint16_t* joint = count1_joint[s.gi->count1table_select & 1];
    bit_cache c = s.c;
    double* o = s.o;
    const uint8_t* slot = s.pair_slot + ((o - s.block) >> 1);
    const double* const band_scale = s.band_scale;
    int64_t budget = s.budget;
    int32_t quads = s.quads;
    while (quads >= 5 && budget >= 50) {
        cache_refill(c);
        const int32_t before = c.n;
        for (int32_t k = 0; k < 5; ++k) {
            const uint32_t e = joint[c.window >> 54];
            cache_skip(c, static_cast<int32_t>(e & 63));
            store_quad(e, o, slot, band_scale);
            o += 4;
            slot += 2;
        }
        budget -= before - c.n;
        quads -= 5;
    }
    for (; quads > 0; --quads) {
        cache_refill(c);
        const uint32_t e = joint[c.window >> 54];
        const int32_t total = static_cast<int32_t>(e & 63);
        if (budget < total) break;
        budget -= total;
        cache_skip(c, total);
        store_quad(e, o, slot, band_scale);
        o += 4;
        slot += 2;
    }
    s.c = c;
    s.o = o;
    s.budget = budget;
    s.quads = quads;
    if (quads > 0) last_quad(s);
}

// Zeros after the values written, and the last long band holding a nonzero
// value (-1 for none); a value is nonzero exactly when its quantised value is.
int32_t finish_long(long_decoder& s) {
    double* const block = s.block;
    const int32_t written = static_cast<int32_t>(s.o - block);
    std::memset(s.o, 0, static_cast<size_t>(576 - written) * sizeof(double));
    int32_t last_value = s.marked;
    for (int32_t i = written - 1; i > last_value; --i) {
        if (block[i] != 0.0) {
            last_value = i;
            break;
        }
    }
    // Band bounds are even, so the value's pair names its band.
    return last_value >= 0 ? s.pair_slot[last_value >> 1] / 2 : -1;
}

// Pairs per big-value region.
inline void region_split(const granule_info& gi, int32_t (&pairs)[3]) {
    const int32_t bv = gi.big_values;
    assert(bv >= 0 && bv <= 288);
    const int32_t r1 = std::clamp(gi.region1_start, 0, bv);
    const int32_t r2 = std::clamp(gi.region2_start, r1, bv);
    pairs[0] = r1;
    pairs[1] = r2 - r1;
    pairs[2] = bv - r2;
}

// A long block's stream at the reader, which stands part2_length bits after
// the granule's start.
void open_long(long_decoder& s, double* block, const scale_factors& list, const granule_info& gi,
               int32_t sample_rate_index, int32_t part2_length, const bit_reader& r) {
    s.granule_end = bit_position(r) - part2_length + gi.part2_3_length;
    s.c = cache_open(r);
    s.block = block;
    s.o = block;
    s.gi = &gi;
    s.pair_slot = long_pair_slot[sample_rate_index];
    region_split(gi, s.region_pairs);
    s.region = 0;
    s.left = 0;
    s.p = nullptr;
    s.g = nullptr;
    s.budget = 0;
    s.quads = 0;
    s.marked = -1;
    const int32_t* pre = gi.preflag ? pretab : zero_pretab;
    const int32_t shift = (gi.scalefac_scale & 1) + 1;
    for (int32_t b = 0; b < 22; ++b) {
        // Within the gain table by construction: gains of 8 bits, scale
        // factors of at most 5 bits, or 4 with pre-emphasis.
        const int32_t index = gi.global_gain_base + ((list.sf[b] + pre[b]) << shift);
        assert(index >= gain_index_min && index <= gain_index_max);
        s.band_scale[2 * b] = s.band_scale[2 * b + 1] = gain_table[index];
    }
}

// The reader to the granule's end, and the block's bounds.
void close_long(long_decoder& s, granule_info& gi, int32_t sample_rate_index, bit_reader& r) {
    const int32_t last_band = finish_long(s);
    cache_close(s.c, r);
    bits_advance(r, static_cast<int32_t>(s.granule_end - bit_position(r)));
    // In range by construction, and relied on by the stages after this one.
    gi.zero_sfb_long = last_band + 1;
    assert(gi.zero_sfb_long >= 0 && gi.zero_sfb_long <= 22);
    gi.active_subbands = long_subband_limit[sample_rate_index][gi.zero_sfb_long];
    assert(gi.active_subbands >= 1 && gi.active_subbands <= 32);
}

}  // namespace

void decode_spectrum(double* block, const scale_factors& list, granule_info& gi, int32_t sample_rate_index,
                     int32_t part2_length, bit_reader& r) {
    // A mixed flag without short blocks is a long block.
    if (gi.block_type != 2) {
        long_decoder s;
        open_long(s, block, list, gi, sample_rate_index, part2_length, r);
        long_big_values(s);
        start_quads(s);
        long_count1(s);
        close_long(s, gi, sample_rate_index, r);
        return;
    }

    // Short and mixed blocks, along the band walk.
    // The next granule starts part2_3_length bits after this one's scale
    // factors began, however many bits the data below actually uses.
    const int64_t granule_end = bit_position(r) - part2_length + gi.part2_3_length;

    // The bits through a 64-bit cache, topped up before each pair to at least
    // 56 bits: a pair needs at most 19 (codeword) + 2 x (13 linbits + 1 sign) =
    // 47, a quadruple 6 + 4. The bits of the granule still unread are
    // granule_end - cache_position(c), which goes negative once decoding runs
    // past the granule's end.
    bit_cache c = cache_open(r);

    // Band walk of the block kind; short bands carry no pre-emphasis.
    const walk_kind kind = gi.mixed_block_flag ? walk_mixed : walk_short;
    const band_walk_entry* walk = sfb_walk_begin[sample_rate_index][kind];
    const int32_t shift = (gi.scalefac_scale & 1) + 1;
    const int32_t* long_limit = long_subband_limit[sample_rate_index];

    // Pairs per big-value region.
    const int32_t bv = gi.big_values;
    int32_t region_pairs[3];
    region_split(gi, region_pairs);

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
    alignas(16) double scale_pair[2] = {0.0, 0.0};  // scale twice, the pairs' scale operand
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
            const int32_t index = base_gain + (list.sf[k] << shift);
            assert(index >= gain_index_min && index <= gain_index_max);
            scale = gain_table[index];
            scale_pair[0] = scale_pair[1] = scale;
        }
        --pairs_left;
    };

    // Big values, decoded in full whatever the bit budget says, in runs of
    // pairs that share the region's table and the band's scale: the run keeps
    // the cache, the output position and the nonzero flag in locals.
    for (int region = 0; region < 3; ++region) {
        const pair_lookup& p = pair_lookups[gi.table_select[region] & 31];
        const huffman_lookup& g = huffman_lookups[gi.table_select[region] & 31];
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
            const ptrdiff_t st = stride;
            uint32_t nz;
            switch (p.kind) {
                case pair_signed: nz = band_run<pair_signed>(cc, p, g, out, st, scale_pair, run); break;
                case pair_unsigned: nz = band_run<pair_unsigned>(cc, p, g, out, st, scale_pair, run); break;
                case pair_escape: nz = band_run<pair_escape>(cc, p, g, out, st, scale_pair, run); break;
                default: nz = band_run<pair_escape_long>(cc, p, g, out, st, scale_pair, run); break;
            }
            c = cc;
            out += 2 * st * run;
            band_nonzero |= nz;
        }
    }

    // Quadruples while bits of the granule remain, each with its sign bits in
    // one lookup. The loop keeps the cache, the output position, the band's
    // values and its nonzero flag in locals and hands them back around the band
    // changes and at its end; quadruples inside a band take no band test.
    {
        const uint16_t* joint = count1_joint[gi.count1table_select & 1];
        bit_cache cc = c;
        double* o = out;
        ptrdiff_t st = stride;
        double value[3] = {0.0, scale, -scale};  // by value code: 0, +1, -1
        uint32_t nz = 0;  // value codes seen in the band so far, ORed
        int32_t pl = pairs_left;
        // Bits of the granule still unread.
        int64_t budget = granule_end - cache_position(cc);
        auto hand_back = [&] {
            c = cc;
            out = o;
            band_nonzero |= nz & 0x3FC0u;
            nz = 0;
            pairs_left = pl;
        };
        auto take_back = [&] {
            o = out;
            st = stride;
            value[1] = scale;
            value[2] = -scale;
            pl = pairs_left;
        };
        auto store_pair = [&](uint32_t codes) {
            o[0] = value[codes & 3];
            o[st] = value[(codes >> 2) & 3];
            o += 2 * st;
        };
        int32_t quads = (288 - bv) / 2;
        bool partial = false;
        // A quadruple wholly inside the current band; false when its bits
        // reach past the granule's end (nothing is stored then).
        auto quad_in_band = [&]() -> bool {
            const uint32_t e = joint[cc.window >> 54];
            const int32_t total = static_cast<int32_t>(e & 63);
            if (budget < total) return false;
            budget -= total;
            cache_skip(cc, total);
            nz |= e;
            store_pair(e >> 6);
            store_pair(e >> 10);
            pl -= 2;
            --quads;
            return true;
        };
        while (quads > 0) {
            // Quadruples wholly inside the current band, up to five (at most 10
            // bits each) per refill to 56 bits.
            int32_t run = pl >> 1;
            run = run < quads ? run : quads;
            while (run > 0 && !partial) {
                cache_refill(cc);
                int32_t batch = run < 5 ? run : 5;
                run -= batch;
                for (; batch > 0; --batch) {
                    if (!quad_in_band()) {
                        partial = true;
                        break;
                    }
                }
            }
            if (partial || quads == 0) break;
            // One across a band boundary, or at the start of a band.
            cache_refill(cc);
            const uint32_t e = joint[cc.window >> 54];
            const int32_t total = static_cast<int32_t>(e & 63);
            if (budget < total) {
                partial = true;
                break;
            }
            budget -= total;
            cache_skip(cc, total);
            for (int32_t half = 0; half < 2; ++half) {
                if (pl == 0) {
                    hand_back();
                    next_pair();
                    ++pairs_left;
                    take_back();
                }
                --pl;
                nz |= e & (0x3C0u << (4 * half));
                store_pair(e >> (6 + 4 * half));
            }
            --quads;
        }
        hand_back();
        if (partial && budget > 0) {
            int32_t length;
            const uint32_t q = huffman_decode(count1_lookups[gi.count1table_select & 1], c.window, length);
            cache_skip(c, length);
            // Past the granule's end the codeword is dropped; otherwise a sign
            // bit lies past it: values up to it are stored, the band of the
            // value that lacks it is still marked, and count1 ends.
            int64_t remaining = budget - length;
            if (remaining > 0) {
                for (int i = 0; i < 4; ++i) {
                    if ((i & 1) == 0) next_pair();
                    if ((q >> (3 - i)) & 1) {
                        band_nonzero = 1;
                        if (remaining <= 0) break;
                        *out = flip_sign(scale, c.window >> 63);
                        cache_skip(c, 1);
                        --remaining;
                    } else {
                        *out = 0.0;
                    }
                    out += stride;
                }
            }
        }
    }

    commit_band();

    // Zeros from the first value not written on: the rest of the current walk
    // entry, then the entries after it. Long entries and window 0 of a short
    // band begin a stretch that reaches line 576; short windows 1 and 2 of a
    // band interleave with the windows before them.
    {
        const int32_t entries = kind == walk_short ? 39 : sample_rate_index < 3 ? 38 : 36;
        int32_t j = k;
        double* from = k < 0 ? block : out;
        for (;;) {
            if (j < 0 || walk[j].window == 3) {
                std::memset(from, 0, static_cast<size_t>(block + 576 - from) * sizeof(double));
                break;
            }
            const band_walk_entry& e = walk[j];
            for (double* end = block + e.start + 6 * e.pairs; from < end; from += 3) *from = 0.0;
            if (++j == entries) break;
            from = block + walk[j].start;
            if (walk[j].window == 0) {
                std::memset(from, 0, static_cast<size_t>(block + 576 - from) * sizeof(double));
                break;
            }
        }
    }

    cache_close(c, r);
    bits_advance(r, static_cast<int32_t>(granule_end - bit_position(r)));

    // In range by construction, and relied on by the stages after this one:
    // zero_sfb_long 0..22; zero_sfb_short 0..13, from 3 in a mixed block;
    // active_subbands 1..32 (both subband limit tables hold 1..32).
    gi.zero_sfb_long = last[3] + 1;
    assert(gi.zero_sfb_long >= 0 && gi.zero_sfb_long <= 22);
    int32_t top = 0;
    for (int w = 0; w < 3; ++w) {
        gi.zero_sfb_short[w] = last[w] + 1;
        assert(gi.zero_sfb_short[w] >= short_start + 1 && gi.zero_sfb_short[w] <= 13);
        top = std::max(top, gi.zero_sfb_short[w]);
    }
    gi.active_subbands = top > 0 ? short_subband_limit[sample_rate_index][top] : long_limit[gi.zero_sfb_long];
    assert(gi.active_subbands >= 1 && gi.active_subbands <= 32);
}

}  // namespace zeb
