// SPDX-License-Identifier: MIT
// Layer III Huffman decoding with requantisation, on granules built bit by bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "layer3/l3_bands.h"
#include "layer3/l3_huffman.h"
#include "layer3/l3_spectrum.h"
#include "layer3/l3_tables.h"
#include "layer3/l3_types.h"
#include "reference/l3_spectrum_plain.h"
#include "unit/l3_front_support.h"
#include "support/test_data.h"

namespace {

using namespace zeb;
using l3_front_test::put_code;

const double nan = std::numeric_limits<double>::quiet_NaN();

struct result {
    std::vector<double> block;
    int64_t end_bit;  // reader position after the call
};

// Decodes `w`'s bytes with the reader placed `part2` bits in, as if that many
// bits of scale factors had been read. The block starts full of NaNs.
result decode(const zeb_test::bit_writer& w, const scale_factors& list, granule_info& gi, int sri, int part2 = 0) {
    result res;
    res.block.assign(576, nan);
    bit_reader r;
    bits_init(r, w.bytes().data(), static_cast<int32_t>(w.bytes().size()));
    skip_bits(r, part2);
    decode_spectrum(res.block.data(), list, gi, sri, part2, r);
    res.end_bit = bit_position(r);
    return res;
}

// A granule with unit gain: global_gain 210, no scale factors.
granule_info unit_granule(int block_type = 0, int mixed = 0) {
    granule_info gi{};
    gi.block_type = block_type;
    gi.mixed_block_flag = mixed;
    gi.global_gain_base = -210;
    for (int& g : gi.subblock_gain_base) g = -210;
    gi.region1_start = 288;
    gi.region2_start = 288;
    return gi;
}

scale_factors zero_list() {
    scale_factors list{};
    return list;
}

// Table 1 codewords: (0,0) 1, (0,1) 001, (1,0) 01, (1,1) 000.
void put_pair_t1(zeb_test::bit_writer& w, int x, int y, int sx = 0, int sy = 0) {
    put_code(w, x ? (y ? "000" : "01") : (y ? "001" : "1"));
    if (x) w.put(sx, 1);
    if (y) w.put(sy, 1);
}

// Quadruple table B: the codeword is the complement of v w x y.
void put_quad_b(zeb_test::bit_writer& w, int q) { w.put(~q & 15, 4); }

class L3Spectrum : public ::testing::Test {
protected:
    static void SetUpTestSuite() { l3_front_test::ensure_tables(); }
};

TEST_F(L3Spectrum, EmptyGranuleLeavesTheReaderWhereItWas) {
    zeb_test::bit_writer w;
    w.put(0x1FFF, 13);  // scale factors
    for (int i = 0; i < 8; ++i) w.put(0xA5, 8);
    granule_info gi = unit_granule();
    gi.part2_3_length = 13;
    const result res = decode(w, zero_list(), gi, 0, 13);
    EXPECT_EQ(res.end_bit, 13);
    for (double v : res.block) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(gi.zero_sfb_long, 0);
    EXPECT_EQ(gi.active_subbands, 1);
}

// Tables 0, 4 and 14 give zero pairs and read nothing: the table 1 region after
// them starts on the very first bit.
TEST_F(L3Spectrum, EmptyTablesReadNoBits) {
    for (int t : {0, 4, 14}) {
        SCOPED_TRACE(t);
        zeb_test::bit_writer w;
        put_pair_t1(w, 1, 0);
        put_pair_t1(w, 0, 1, 0, 1);
        granule_info gi = unit_granule();
        gi.big_values = 5;
        gi.region1_start = 3;
        gi.table_select[0] = t;
        gi.table_select[1] = 1;
        gi.part2_3_length = static_cast<int32_t>(w.bit_size());
        for (int i = 0; i < 4; ++i) w.put(0xFF, 8);
        const result res = decode(w, zero_list(), gi, 0);
        for (int i = 0; i < 576; ++i) {
            const double expected = i == 6 ? 1.0 : (i == 9 ? -1.0 : 0.0);
            ASSERT_EQ(res.block[i], expected) << i;
        }
        EXPECT_EQ(res.end_bit, gi.part2_3_length);
        EXPECT_EQ(gi.zero_sfb_long, 3);  // line 9 lies in band 2 at 44.1 kHz
    }
}

TEST_F(L3Spectrum, EscapesAndLinbits) {
    struct row {
        int table;
        uint32_t x_extra, y_extra;
        double x, y;
    };
    // Tables 16 and 23 share the code in which (15, 15) is 00000011.
    const row rows[] = {
        {16, 1, 0, 16, 15},
        {23, 8191, 0, 8206, 15},
        {31, 8191, 8191, 8206, 8206},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.table);
        zeb_test::bit_writer w;
        put_code(w, c.table < 24 ? "00000011" : "0011");
        const int lb = huffman_tables[c.table].linbits;
        w.put(c.x_extra, lb);
        w.put(1, 1);  // x negative
        w.put(c.y_extra, lb);
        w.put(0, 1);
        granule_info gi = unit_granule();
        gi.big_values = 1;
        gi.table_select[0] = c.table;
        gi.part2_3_length = static_cast<int32_t>(w.bit_size());
        const result res = decode(w, zero_list(), gi, 0);
        EXPECT_EQ(res.block[0], -pow43_table[static_cast<int>(c.x)]);
        EXPECT_EQ(res.block[1], pow43_table[static_cast<int>(c.y)]);
        EXPECT_NEAR(-res.block[0], std::pow(c.x, 4.0 / 3.0), 1e-9 * std::pow(c.x, 4.0 / 3.0));
        EXPECT_EQ(res.end_bit, gi.part2_3_length);
    }
}

TEST_F(L3Spectrum, Count1Limits) {
    // Big values of table 0 (no bits), then two all-ones quadruples of table B.
    struct row {
        int big_values;
        int quads_stored;
    };
    for (const row& c : {row{288, 0}, row{287, 0}, row{286, 1}, row{284, 2}}) {
        SCOPED_TRACE(c.big_values);
        zeb_test::bit_writer w;
        for (int q = 0; q < 2; ++q) {
            put_quad_b(w, 15);
            w.put(0b0101, 4);
        }
        granule_info gi = unit_granule();
        gi.big_values = c.big_values;
        gi.count1table_select = 1;
        gi.part2_3_length = 100;  // more than the data: the rest is skipped
        const result res = decode(w, zero_list(), gi, 0);
        const int first = 2 * c.big_values;
        for (int i = 0; i < 576; ++i) {
            double expected = 0.0;
            if (i >= first && i < first + 4 * c.quads_stored) expected = (i - first) % 2 ? -1.0 : 1.0;
            ASSERT_EQ(res.block[i], expected) << i;
        }
        EXPECT_EQ(res.end_bit, 100);
        EXPECT_EQ(gi.active_subbands, c.quads_stored ? 32 : 1);
    }
}

// The edges of the count1 region: a quadruple that ends on the granule's last
// bit is dropped; one whose sign bit is missing stops at that value but still
// marks its band; 1010 with plain signs stores +1 0 +1 0.
TEST_F(L3Spectrum, Count1Edges) {
    struct row {
        const char* name;
        int quad;
        int sign_bits_present;
        double expected[4];
        int zero_sfb_long;
    };
    const row rows[] = {
        {"codeword at the end", 8, 0, {0, 0, 0, 0}, 0},
        {"second sign missing", 12, 1, {-1, 0, 0, 0}, 1},
        {"all signs present", 10, 2, {-1, 0, -1, 0}, 1},
        {"zero quadruple", 0, 0, {0, 0, 0, 0}, 0},
    };
    for (int table : {0, 1}) {
        for (const row& c : rows) {
            SCOPED_TRACE(std::string(c.name) + (table ? " B" : " A"));
            zeb_test::bit_writer w;
            if (table) {
                put_quad_b(w, c.quad);
            } else {
                // Table A: 0000 is 1, 1000 is 0111, 1010 is 00110, 1100 is 00111.
                const char* code_a[16] = {"1", "", "", "", "", "", "", "", "0111", "", "00110", "", "00111"};
                put_code(w, code_a[c.quad]);
            }
            for (int s = 0; s < c.sign_bits_present; ++s) w.put(1, 1);
            granule_info gi = unit_granule();
            gi.count1table_select = table;
            gi.part2_3_length = static_cast<int32_t>(w.bit_size());
            for (int i = 0; i < 4; ++i) w.put(0xFF, 8);  // ones past the end: would read as values and signs
            const result res = decode(w, zero_list(), gi, 0);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(res.block[i], c.expected[i]) << i;
            for (int i = 4; i < 576; ++i) ASSERT_EQ(res.block[i], 0.0) << i;
            EXPECT_EQ(res.end_bit, gi.part2_3_length);
            EXPECT_EQ(gi.zero_sfb_long, c.zero_sfb_long);
        }
    }
}

// Short windows interleave line by line; a mixed block's long part covers the
// long subbands (2, or 4 at 8 kHz) and its short part begins at short band 3.
TEST_F(L3Spectrum, ShortAndMixedPositions) {
    struct row {
        int sri, mixed;
    };
    for (const row& c : {row{0, 0}, row{4, 0}, row{8, 0}, row{0, 1}, row{1, 1}, row{3, 1}, row{7, 1}, row{8, 1}}) {
        SCOPED_TRACE("rate " + std::to_string(c.sri) + " mixed " + std::to_string(c.mixed));
        const sfb_row& t = sfb_table[c.sri];
        const int long_lines = c.mixed ? (c.sri == 8 ? 72 : 36) : 0;
        const int first_band = c.mixed ? 3 : 0;
        const int band_pairs = t.short_widths[first_band] / 2;  // pairs per window of the first short band
        granule_info gi = unit_granule(2, c.mixed);
        gi.subblock_gain_base[0] = -210 + 8;   // window 0: 1/4
        gi.subblock_gain_base[1] = -210 + 16;  // window 1: 1/16
        gi.big_values = long_lines / 2 + band_pairs + 1;
        gi.table_select[0] = 1;
        zeb_test::bit_writer w;
        for (int p = 0; p < gi.big_values; ++p) put_pair_t1(w, 1, 1);
        gi.part2_3_length = static_cast<int32_t>(w.bit_size());
        const result res = decode(w, zero_list(), gi, c.sri);
        std::vector<double> expected(576, 0.0);
        for (int i = 0; i < long_lines; ++i) expected[i] = 1.0;
        const int s3 = t.short_bounds3[first_band];
        EXPECT_EQ(s3, long_lines);
        for (int j = 0; j < 2 * band_pairs; ++j) expected[s3 + 3 * j] = 0.25;
        expected[s3 + 1] = expected[s3 + 4] = 1.0 / 16;
        for (int i = 0; i < 576; ++i) ASSERT_EQ(res.block[i], expected[i]) << i;
        EXPECT_EQ(gi.zero_sfb_short[0], first_band + 1);
        EXPECT_EQ(gi.zero_sfb_short[1], first_band + 1);
        EXPECT_EQ(gi.zero_sfb_short[2], c.mixed ? 3 : 0);
        EXPECT_EQ(gi.zero_sfb_long, c.mixed ? (c.sri < 3 ? 8 : 6) : 0);
        EXPECT_EQ(gi.active_subbands, std::min(32, (t.short_bounds3[first_band + 1] - 1) / 18 + 1));
    }
}

// Big values that run past part2_3_length are decoded in full, and the reader
// still ends part2_3_length bits after the scale factors began.
TEST_F(L3Spectrum, OverrunLeavesTheReaderAtTheGranuleEnd) {
    for (int part2 : {0, 7, 13}) {
        SCOPED_TRACE(part2);
        zeb_test::bit_writer w;
        w.put(0, part2);
        for (int p = 0; p < 10; ++p) put_pair_t1(w, 1, 1);  // 50 bits
        put_quad_b(w, 15);                                   // count1 would follow, but no bits remain
        w.put(0, 4);
        granule_info gi = unit_granule();
        gi.big_values = 10;
        gi.table_select[0] = 1;
        gi.count1table_select = 1;
        gi.part2_3_length = part2 + 10;
        const result res = decode(w, zero_list(), gi, 0, part2);
        for (int i = 0; i < 576; ++i) ASSERT_EQ(res.block[i], i < 20 ? 1.0 : 0.0) << i;
        EXPECT_EQ(res.end_bit, part2 + 10);
        // Scale factors longer than part2_3_length: the end is still counted from their start.
        granule_info short_gi = unit_granule();
        short_gi.part2_3_length = part2 / 2;
        EXPECT_EQ(decode(w, zero_list(), short_gi, 0, part2).end_bit, part2 / 2);
    }
}

// Middle/side gain, subblock gain, scalefac_scale and pretab in one value each.
TEST_F(L3Spectrum, RequantisedValues) {
    struct row {
        int block_type, preflag, scalefac_scale, sf, subblock_gain, ms;
        double expected;
    };
    const row rows[] = {
        {0, 0, 0, 0, 0, 1, std::sqrt(0.5)},            // middle/side: 2^-1/2
        {0, 0, 0, 3, 0, 0, std::pow(2.0, -1.5)},       // 2^(-0.5 * sf)
        {0, 0, 1, 3, 0, 0, std::pow(2.0, -3.0)},       // 2^(-1 * sf)
        {0, 1, 0, 3, 0, 0, std::pow(2.0, -1.5)},       // band 0 has no pre-emphasis
        {2, 0, 1, 31, 7, 1, std::pow(2.0, -45.5)},     // 5-bit scale factor: gain index 182
        {2, 1, 0, 2, 3, 0, std::pow(2.0, -7.0)},       // short: 2^-6 subblock, no pretab
    };
    for (const row& c : rows) {
        zeb_test::bit_writer w;
        put_pair_t1(w, 1, 0);
        granule_info gi = unit_granule(c.block_type);
        gi.global_gain_base = -210 + 2 * c.ms;
        for (int& g : gi.subblock_gain_base) g = gi.global_gain_base + 8 * c.subblock_gain;
        gi.preflag = c.preflag;
        gi.scalefac_scale = c.scalefac_scale;
        gi.big_values = 1;
        gi.table_select[0] = 1;
        gi.part2_3_length = static_cast<int32_t>(w.bit_size());
        scale_factors list = zero_list();
        list.sf[0] = c.sf;
        const result res = decode(w, list, gi, 0);
        EXPECT_DOUBLE_EQ(res.block[0], c.expected);
    }
    // Long band 17 (pretab 3) at 44.1 kHz: lines 196..237.
    zeb_test::bit_writer w;
    granule_info gi = unit_granule();
    gi.preflag = 1;
    gi.big_values = 99;
    gi.region1_start = 98;
    gi.table_select[1] = 1;
    put_pair_t1(w, 1, 0);
    gi.part2_3_length = static_cast<int32_t>(w.bit_size());
    scale_factors list = zero_list();
    list.sf[17] = 1;
    const result res = decode(w, list, gi, 0);
    EXPECT_EQ(res.block[196], std::pow(2.0, -2.0));
    EXPECT_EQ(gi.zero_sfb_long, 18);
}

// ---- round trip through an encoder built from the standard's codeword list

struct slot {
    int pos, window, band, sf_index;
};

// Positions in the order the bitstream carries them, from the band bounds.
std::vector<slot> carried_order(int sri, int block_type, int mixed) {
    const sfb_row& t = sfb_table[sri];
    std::vector<slot> order;
    if (block_type != 2) {
        for (int b = 0; b < 22; ++b) {
            for (int line = t.long_bounds[b]; line < t.long_bounds[b + 1]; ++line) order.push_back({line, 3, b, b});
        }
        return order;
    }
    const int long_bands = mixed ? (sri < 3 ? 8 : 6) : 0;
    for (int b = 0; b < long_bands; ++b) {
        for (int line = t.long_bounds[b]; line < t.long_bounds[b + 1]; ++line) order.push_back({line, 3, b, b});
    }
    for (int b = mixed ? 3 : 0; b < 13; ++b) {
        for (int w = 0; w < 3; ++w) {
            const int sf = mixed ? long_bands + 3 * (b - 3) + w : 3 * b + w;
            for (int j = 0; j < t.short_widths[b]; ++j) order.push_back({t.short_bounds3[b] + 3 * j + w, w, b, sf});
        }
    }
    return order;
}

TEST_F(L3Spectrum, RandomGranulesMatchTheDirectForm) {
    const auto& codes = l3_front_test::huffman_codes();
    if (!codes.loaded) ZEB_MISSING_TEST_DATA("huffman.txt not found (set ZEB_MP3_TABLES)");
    const int pretab_ref[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
    const std::map<int, int> xmax = {{1, 1},  {2, 2},  {3, 2},  {5, 3},   {6, 3},   {7, 5},   {8, 5},  {9, 5},
                                     {10, 7}, {11, 7}, {12, 7}, {13, 15}, {15, 15}, {16, 15}, {24, 15}};
    std::mt19937 rng(4242);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    for (int iter = 0; iter < 1500; ++iter) {
        const int sri = uniform(0, 8);
        const int lsf = sri >= 3;
        const int kind = uniform(0, 2);  // long, short, mixed
        const int block_type = kind == 0 ? (uniform(0, 1) ? 0 : uniform(1, 3) | 1) : 2;
        const int mixed = kind == 2;
        const std::vector<slot> order = carried_order(sri, block_type, mixed);
        ASSERT_EQ(order.size(), 576u);

        granule_info gi{};
        gi.block_type = block_type;
        gi.mixed_block_flag = mixed;
        const int global_gain = uniform(100, 255);
        const int ms = uniform(0, 1);
        gi.global_gain_base = -global_gain + 2 * ms;
        int sbg[3];
        for (int w = 0; w < 3; ++w) {
            sbg[w] = block_type == 2 ? uniform(0, 7) : 0;
            gi.subblock_gain_base[w] = gi.global_gain_base + 8 * sbg[w];
        }
        gi.preflag = uniform(0, 1);
        gi.scalefac_scale = uniform(0, 1);
        gi.count1table_select = uniform(0, 1);
        gi.big_values = uniform(0, 3) == 0 ? 288 : uniform(0, 288);
        gi.region1_start = uniform(0, gi.big_values);
        gi.region2_start = block_type == 2 ? 288 : uniform(gi.region1_start, 288);
        for (int& t : gi.table_select) t = uniform(0, 31);
        scale_factors list{};
        for (int& s : list.sf) s = uniform(0, lsf ? 31 : 15);

        // Quantised values and signs, in carried order.
        std::vector<int> q(576, 0), neg(576, 0);
        zeb_test::bit_writer w;
        const int part2 = uniform(0, 40);
        w.put(static_cast<uint32_t>(rng()), std::min(part2, 32));
        for (int i = 32; i < part2; ++i) w.put(1, 1);
        const int regions[3] = {std::min(gi.region1_start, gi.big_values),
                                std::min(gi.region2_start, gi.big_values), gi.big_values};
        int pair = 0;
        for (int region = 0; region < 3; ++region) {
            const int t = gi.table_select[region];
            const int source = codes.source.at(t);
            const int lb = codes.linbits.at(t);
            const int top = source < 0 ? 0 : (lb ? 15 + (1 << lb) - 1 : xmax.at(source));
            for (; pair < regions[region]; ++pair) {
                int v[2];
                for (int& x : v) {
                    const int r = uniform(0, 9);
                    x = top == 0 || r < 3 ? 0 : (r < 8 ? uniform(1, std::min(top, 15)) : uniform(1, top));
                }
                if (source >= 0) put_code(w, codes.pairs.at(source).at(std::min(v[0], 15) * 16 + std::min(v[1], 15)));
                for (int k = 0; k < 2; ++k) {
                    const int i = 2 * pair + k;
                    q[i] = v[k];
                    if (lb && v[k] >= 15) w.put(v[k] - 15, lb);
                    if (v[k]) {
                        neg[i] = uniform(0, 1);
                        w.put(neg[i], 1);
                    }
                }
            }
        }
        const int count1_limit = (288 - gi.big_values) / 2;
        const int quads = uniform(0, 2) == 0 ? count1_limit : uniform(0, count1_limit);
        for (int k = 0; k < quads; ++k) {
            const int value = uniform(0, 15);
            put_code(w, codes.quads.at(gi.count1table_select ? 'B' : 'A').at(value));
            for (int b = 0; b < 4; ++b) {
                const int i = 2 * gi.big_values + 4 * k + b;
                if ((value >> (3 - b)) & 1) {
                    q[i] = 1;
                    neg[i] = uniform(0, 1);
                    w.put(neg[i], 1);
                }
            }
        }
        // Stuffing is possible only once the count1 region is full.
        if (quads == count1_limit) {
            for (int s = uniform(0, 30); s > 0; --s) w.put(uniform(0, 1), 1);
        }
        gi.part2_3_length = static_cast<int32_t>(w.bit_size());
        for (int k = 0; k < 8; ++k) w.put(uniform(0, 255), 8);

        SCOPED_TRACE("iteration " + std::to_string(iter) + " rate " + std::to_string(sri) + " type " +
                     std::to_string(block_type) + " mixed " + std::to_string(mixed));
        const result res = decode(w, list, gi, sri, part2);
        ASSERT_EQ(res.end_bit, gi.part2_3_length);

        int last[4] = {mixed ? 2 : -1, mixed ? 2 : -1, mixed ? 2 : -1, -1};
        std::vector<double> expected(576, 0.0);
        for (int i = 0; i < 576; ++i) {
            if (q[i] == 0) continue;
            const slot& s = order[i];
            last[s.window] = s.band;
            const int pre = (block_type != 2 && gi.preflag) ? pretab_ref[s.band] : 0;
            double v = std::pow(q[i], 4.0 / 3.0) * std::pow(2.0, (global_gain - 210) / 4.0) *
                       std::pow(2.0, -2.0 * (s.window == 3 ? 0 : sbg[s.window])) *
                       std::pow(2.0, -(1 + gi.scalefac_scale) / 2.0 * (list.sf[s.sf_index] + pre)) *
                       (ms ? std::sqrt(0.5) : 1.0);
            expected[s.pos] = neg[i] ? -v : v;
        }
        for (int i = 0; i < 576; ++i) {
            ASSERT_NEAR(res.block[i], expected[i], 1e-13 * std::abs(expected[i])) << "entry " << i;
            ASSERT_EQ(std::signbit(res.block[i]), std::signbit(expected[i])) << "entry " << i;
        }
        const sfb_row& t = sfb_table[sri];
        EXPECT_EQ(gi.zero_sfb_long, last[3] + 1);
        int top = 0;
        if (block_type == 2) {
            for (int win = 0; win < 3; ++win) {
                EXPECT_EQ(gi.zero_sfb_short[win], last[win] + 1);
                top = std::max(top, last[win] + 1);
            }
        }
        const int active = top > 0 ? std::min(32, (t.short_bounds3[top] - 1) / 18 + 1)
                                   : std::min(32, (t.long_bounds[last[3] + 1] + 7) / 18 + 1);
        EXPECT_EQ(gi.active_subbands, active);
    }
}

// Whatever the bytes and the side information say, nothing is written outside
// the block, every value is finite, and the recorded bounds stay in range.
TEST_F(L3Spectrum, HostileGranulesStayInBounds) {
    std::mt19937 rng(99);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<uint8_t> bytes(static_cast<size_t>(uniform(0, 600)));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(uniform(0, 3) == 0 ? 0xFF : uniform(0, 255));
        granule_info gi{};
        gi.part2_3_length = uniform(0, 4095);
        gi.big_values = uniform(0, 288);
        gi.block_type = uniform(0, 3);
        gi.mixed_block_flag = uniform(0, 1);
        for (int& t : gi.table_select) t = uniform(0, 31);
        gi.region1_start = uniform(0, 288);
        gi.region2_start = uniform(0, 288);
        gi.global_gain_base = -uniform(0, 255) + 2 * uniform(0, 1);
        for (int& g : gi.subblock_gain_base) g = gi.global_gain_base + 8 * uniform(0, 7);
        gi.preflag = uniform(0, 1);
        gi.scalefac_scale = uniform(0, 1);
        gi.count1table_select = uniform(0, 1);
        scale_factors list{};
        // As wide as the scale-factor readers produce: 5 bits (intensity-coded
        // MPEG-2 right channels), 4 with pre-emphasis.
        for (int& s : list.sf) s = uniform(0, gi.preflag ? 15 : 31);
        const int sri = uniform(0, 8);
        const int part2 = uniform(0, 200);

        std::vector<double> block(576 + 8, nan);  // 8 guard values after the block
        bit_reader r;
        bits_init(r, bytes.data(), static_cast<int32_t>(bytes.size()));
        skip_bits(r, part2);
        decode_spectrum(block.data(), list, gi, sri, part2, r);
        ASSERT_EQ(bit_position(r), int64_t{gi.part2_3_length});
        for (int i = 0; i < 576; ++i) ASSERT_TRUE(std::isfinite(block[i])) << i;
        for (int i = 576; i < 584; ++i) ASSERT_TRUE(std::isnan(block[i])) << i;
        ASSERT_GE(gi.active_subbands, 1);
        ASSERT_LE(gi.active_subbands, 32);
        ASSERT_GE(gi.zero_sfb_long, 0);
        ASSERT_LE(gi.zero_sfb_long, 22);
    }
}

// The loop against its earlier plain form on random bits and side information:
// the same doubles bit for bit, the same reader position and band bounds.
// Granules end anywhere in the span, at its very last bit, or past its end,
// and spans end on every byte alignment, so the word-wide refill meets the
// span's end in every position; bits past a granule's end are random too.
TEST_F(L3Spectrum, MatchesThePlainLoopBitForBit) {
    std::mt19937 rng(2718);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 20000; ++iter) {
        const int size = uniform(0, 3) == 0 ? uniform(0, 16) : uniform(0, 900);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // Runs of zeros (the shortest codes of most tables) and of ones give
        // long granules of small values and of escapes.
        const int style = uniform(0, 3);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(style == 1 ? (uniform(0, 7) ? 0 : uniform(0, 255))
                                     : style == 2 ? (uniform(0, 7) ? 0xFF : uniform(0, 255))
                                                  : uniform(0, 255));
        }
        granule_info gi{};
        gi.big_values = uniform(0, 2) == 0 ? uniform(0, 16) : uniform(0, 288);
        gi.block_type = uniform(0, 3);
        gi.mixed_block_flag = gi.block_type == 2 ? uniform(0, 1) : 0;
        for (int& t : gi.table_select) t = uniform(0, 31);
        gi.region1_start = uniform(0, 288);
        gi.region2_start = uniform(0, 288);
        gi.global_gain_base = -uniform(0, 255) + 2 * uniform(0, 1);
        for (int& g : gi.subblock_gain_base) g = gi.global_gain_base + 8 * uniform(0, 7);
        gi.preflag = uniform(0, 1);
        gi.scalefac_scale = uniform(0, 1);
        gi.count1table_select = uniform(0, 1);
        scale_factors list{};
        for (int& sf : list.sf) sf = uniform(0, gi.preflag ? 15 : 31);
        const int sri = uniform(0, 8);
        const int part2 = uniform(0, 3) == 0 ? 0 : uniform(0, 60);
        const int span_bits = 8 * size;
        const int pick = uniform(0, 3);
        gi.part2_3_length = pick == 0   ? std::max(0, span_bits - uniform(0, 7))  // at or near the span's end
                            : pick == 1 ? uniform(0, 4095)
                                        : uniform(0, std::max(0, span_bits));
        gi.part2_3_length = std::min(gi.part2_3_length, 4095);

        SCOPED_TRACE("iteration " + std::to_string(iter));
        granule_info gi_plain = gi;
        std::vector<double> block(576 + 8, nan), plain(576 + 8, nan);
        bit_reader r, r_plain;
        bits_init(r, bytes.data(), size);
        bits_init(r_plain, bytes.data(), size);
        skip_bits(r, part2);
        skip_bits(r_plain, part2);
        decode_spectrum(block.data(), list, gi, sri, part2, r);
        zeb_ref::decode_spectrum_plain(plain.data(), list, gi_plain, sri, part2, r_plain);
        ASSERT_EQ(std::memcmp(block.data(), plain.data(), 576 * sizeof(double)), 0);
        for (int i = 576; i < 584; ++i) ASSERT_TRUE(std::isnan(block[i])) << i;
        ASSERT_EQ(bit_position(r), bit_position(r_plain));
        ASSERT_EQ(gi.zero_sfb_long, gi_plain.zero_sfb_long);
        for (int w = 0; w < 3; ++w) ASSERT_EQ(gi.zero_sfb_short[w], gi_plain.zero_sfb_short[w]);
        ASSERT_EQ(gi.active_subbands, gi_plain.active_subbands);
    }
}

}  // namespace
