// SPDX-License-Identifier: MIT
// Layer III side information: field widths per version and channel count,
// region bounds, gains, and the invalid window-switching case.
#include <gtest/gtest.h>

#include <cmath>

#include "layer3/l3_side_info.h"
#include "layer3/l3_spectrum.h"
#include "layer3/l3_types.h"
#include "unit/l3_front_support.h"

namespace {

using namespace zeb;

// Field values as they stand in the stream, before the parser turns them into gains and region
// bounds. The defaults describe a valid granule without window switching, so a test changes only
// the fields it is about.
struct granule_fields {
    int part2_3_length = 1234;
    int big_values = 200;
    int global_gain = 180;
    int scalefac_compress = 9;
    int window_switching = 0;
    int block_type = 0;  // written only with window switching
    int mixed = 0;
    int table_select[3] = {5, 13, 24};
    int subblock_gain[3] = {1, 2, 7};
    int region0_count = 3;
    int region1_count = 4;
    int preflag = 1;
    int scalefac_scale = 1;
    int count1table_select = 1;
};

// Writes a side information block; gr[ch][granule].
std::vector<uint8_t> side_info_bytes(int lsf, int channels, int main_data_begin,
                                     const granule_fields (&gr)[2][2], int scfsi = 0xA) {
    zeb_test::bit_writer w;
    w.put(main_data_begin, lsf ? 8 : 9);
    // Filler bits whose count depends on version and channels. With main_data_begin and scfsi the
    // part before the granules takes 20 bits for MPEG-1 stereo, 18 for mono, and 10 and 9 for LSF.
    w.put(0, lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
    if (!lsf) {
        for (int ch = 0; ch < channels; ++ch) w.put(scfsi, 4);
    }
    // The stream holds all channels of a granule before the next granule, while gr is indexed by
    // channel first. LSF has a single granule, so gr[ch][1] is ignored there.
    for (int g = 0; g < (lsf ? 1 : 2); ++g) {
        for (int ch = 0; ch < channels; ++ch) {
            const granule_fields& f = gr[ch][g];
            w.put(f.part2_3_length, 12);
            w.put(f.big_values, 9);
            w.put(f.global_gain, 8);
            w.put(f.scalefac_compress, lsf ? 9 : 4);
            w.put(f.window_switching, 1);
            // Both branches write 22 bits: 2 + 1 + 10 + 9 with switching, 15 + 4 + 3 without. A
            // granule record is thus 59 bits for MPEG-1 and 63 for LSF whatever its block type.
            if (f.window_switching) {
                w.put(f.block_type, 2);
                w.put(f.mixed, 1);
                w.put(f.table_select[0], 5);
                w.put(f.table_select[1], 5);
                for (int s : f.subblock_gain) w.put(s, 3);
            } else {
                for (int t : f.table_select) w.put(t, 5);
                w.put(f.region0_count, 4);
                w.put(f.region1_count, 3);
            }
            if (!lsf) w.put(f.preflag, 1);
            w.put(f.scalefac_scale, 1);
            w.put(f.count1table_select, 1);
        }
    }
    w.pad_to_bytes(w.bytes().size() + 8);  // bytes after the block differ from zero below
    std::vector<uint8_t> bytes = w.bytes();
    // A complete block is a whole number of bytes (32, 17 or 9), so the ones that follow share no
    // byte with it. A parser that reads too far picks up ones instead of zeros.
    for (size_t i = (w.bit_size() + 7) / 8 - 8; i < bytes.size(); ++i) bytes[i] = 0xFF;
    return bytes;
}

// The outcome of one parse. bits is recorded on failure too, because the tests check where an
// invalid block stops the parser.
struct parsed {
    int ok;
    int64_t bits;
    side_info si;
};

// sri picks the band table: 0 to 2 go with MPEG-1 and 3 to 8 with LSF, so callers must pass a
// matching lsf. The result starts from an empty initializer, which lets tests look at it after an
// early stop.
parsed parse(const std::vector<uint8_t>& bytes, int channels, int lsf, int sri, int ms = 0) {
    bit_reader r;
    bits_init(r, bytes.data(), static_cast<int32_t>(bytes.size()));
    parsed p{};
    p.ok = parse_side_info(r, channels, lsf, sri, ms, p.si);
    p.bits = bit_position(r);
    return p;
}

class L3SideInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { l3_front_test::ensure_tables(); }
};

TEST_F(L3SideInfo, LengthAndFieldsPerVersionAndChannels) {
    struct row {
        int lsf, channels, sri, bits;
    };
    // The lengths are the leading bits plus the records: 20 + 4 * 59 = 256, 18 + 2 * 59 = 136, 9 +
    // 63 = 72 and 10 + 2 * 63 = 136.
    for (const row& c : {row{0, 2, 0, 256}, row{0, 1, 1, 136}, row{1, 1, 3, 72}, row{1, 2, 8, 136}}) {
        SCOPED_TRACE("lsf " + std::to_string(c.lsf) + " channels " + std::to_string(c.channels));
        granule_fields gr[2][2];
        // One field is changed in each of the other granules, so a parser that mixes up channel
        // and granule order finds a wrong value. Mono and LSF rows do not write all of these
        // slots.
        gr[1][0].global_gain = 77;
        gr[0][1].part2_3_length = 4095;
        gr[1][1].scalefac_compress = c.lsf ? 0 : 15;
        if (c.lsf) gr[0][0].scalefac_compress = 511;
        // 255 and 511 fill the 8-bit and 9-bit main_data_begin completely, so a wrong width
        // changes the value.
        const parsed p = parse(side_info_bytes(c.lsf, c.channels, c.lsf ? 255 : 511, gr), c.channels, c.lsf, c.sri);
        EXPECT_EQ(p.ok, 1);
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_EQ(p.si.main_data_begin, c.lsf ? 255 : 511);
        const granule_info& g = p.si.gr[0][0];
        EXPECT_EQ(g.part2_3_length, 1234);
        EXPECT_EQ(g.big_values, 200);
        // The gain is kept negated: a global_gain of 180 becomes -180, which indexes gain_table
        // directly.
        EXPECT_EQ(g.global_gain_base, -180);
        EXPECT_EQ(g.scalefac_compress, c.lsf ? 511 : 9);
        EXPECT_EQ(g.table_select[2], 24);
        EXPECT_EQ(g.block_type, 0);
        EXPECT_EQ(g.scalefac_scale, 1);
        EXPECT_EQ(g.count1table_select, 1);
        // MPEG-2/2.5 preflag comes from the scale-factor widths, not from here.
        EXPECT_EQ(g.preflag, c.lsf ? 0 : 1);
        if (c.channels == 2) {
            EXPECT_EQ(p.si.gr[1][0].global_gain_base, -77);
        }
        if (!c.lsf) {
            // Granule 0 has nothing before it to reuse and gets -1. The pattern from the stream
            // goes to granule 1.
            EXPECT_EQ(g.scfsi, -1);
            EXPECT_EQ(p.si.gr[0][1].scfsi, 0xA);
            EXPECT_EQ(p.si.gr[0][1].part2_3_length, 4095);
        }
    }
}

// More than 288 pairs cannot be written by an encoder: the side information is
// invalid, in either granule and channel.
TEST_F(L3SideInfo, BigValuesAbove288AreInvalid) {
    // 288 pairs are the 576 lines of a granule, so 288 is the last valid count and 289 the first
    // invalid one. 511 is the most the 9-bit field holds.
    for (int bv : {288, 289, 300, 511}) {
        for (int slot = 0; slot < 4; ++slot) {
            granule_fields gr[2][2];
            // Slots 0 to 3 map to channel slot / 2 and granule slot % 2, so slot 1 is the second
            // granule of channel 0.
            gr[slot / 2][slot % 2].big_values = bv;
            const auto p = parse(side_info_bytes(0, 2, 0, gr), 2, 0, 0);
            EXPECT_EQ(p.ok, bv <= 288 ? 1 : 0) << bv << " in " << slot;
        }
    }
}

TEST_F(L3SideInfo, RegionBoundsOfLongBlocks) {
    struct row {
        int sri, region0, region1, r1, r2;
    };
    // Bounds count pairs, half the line number. Region 1 starts at long_bounds[region0 + 1] / 2
    // and region 2 at long_bounds[region0 + region1 + 2] / 2. When that last index goes past 22,
    // the bound stays at 288 and region 2 is empty.
    const row rows[] = {
        {0, 3, 4, 8, 22},      // 44.1 kHz: long_bounds[4] = 16, long_bounds[9] = 44
        {0, 15, 7, 81, 288},   // sum + 2 = 24 > 22
        {0, 15, 5, 81, 288},   // sum + 2 = 22: long_bounds[22] / 2
        {0, 0, 0, 2, 4},
        {8, 7, 7, 54, 238},    // 8 kHz: long_bounds[8] = 108, long_bounds[16] = 476
        {4, 7, 7, 27, 116},    // 24 kHz: long_bounds[16] = 232
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::to_string(c.sri) + ": " + std::to_string(c.region0) + "/" + std::to_string(c.region1));
        granule_fields gr[2][2];
        gr[0][0].region0_count = c.region0;
        gr[0][0].region1_count = c.region1;
        const int lsf = c.sri >= 3;
        const parsed p = parse(side_info_bytes(lsf, 1, 0, gr), 1, lsf, c.sri);
        EXPECT_EQ(p.si.gr[0][0].region1_start, c.r1);
        EXPECT_EQ(p.si.gr[0][0].region2_start, c.r2);
    }
}

// Window switching: region 1 starts at the end of long band 7 for start and
// stop blocks, and at short band 3 for short and mixed blocks (line 36, or line
// 72 at 8 kHz, whose short bands are twice as wide).
TEST_F(L3SideInfo, RegionBoundsOfSwitchedBlocks) {
    struct row {
        int sri, block_type, mixed, r1;
    };
    const row rows[] = {
        {0, 1, 0, 18}, {1, 2, 0, 18}, {2, 2, 1, 18}, {0, 3, 1, 18},  // MPEG-1
        {3, 1, 0, 27}, {4, 3, 0, 27}, {7, 1, 0, 27}, {8, 3, 0, 54},  // MPEG-2/2.5 start, stop
        {3, 2, 0, 18}, {6, 2, 0, 18}, {8, 2, 0, 36},                 // short
        {5, 2, 1, 18}, {7, 2, 1, 18}, {8, 2, 1, 36},                 // mixed
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::to_string(c.sri) + " type " + std::to_string(c.block_type) + " mixed " +
                     std::to_string(c.mixed));
        granule_fields gr[2][2];
        gr[0][0].window_switching = 1;
        gr[0][0].block_type = c.block_type;
        gr[0][0].mixed = c.mixed;
        gr[0][0].global_gain = 100;
        const int lsf = c.sri >= 3;
        // The last argument turns middle/side on, although there is one channel, so the gain
        // checks below include its offset.
        const parsed p = parse(side_info_bytes(lsf, 1, 0, gr), 1, lsf, c.sri, 1);
        ASSERT_EQ(p.ok, 1);
        const granule_info& g = p.si.gr[0][0];
        EXPECT_EQ(g.region1_start, c.r1);
        // A switched block has two table selectors in the stream, so region 2 begins at the end,
        // 288, and its selector is 0.
        EXPECT_EQ(g.region2_start, 288);
        EXPECT_EQ(g.block_type, c.block_type);
        EXPECT_EQ(g.mixed_block_flag, c.mixed);
        EXPECT_EQ(g.table_select[0], 5);
        EXPECT_EQ(g.table_select[1], 13);
        EXPECT_EQ(g.table_select[2], 0);
        EXPECT_EQ(g.global_gain_base, -98);  // middle/side adds 2
        // Each step of subblock gain adds 8 to the granule's base: -98 + 8 * 1 = -90, -98 + 8 * 2
        // = -82 and -98 + 8 * 7 = -42.
        EXPECT_EQ(g.subblock_gain_base[0], -90);
        EXPECT_EQ(g.subblock_gain_base[1], -82);
        EXPECT_EQ(g.subblock_gain_base[2], -42);
        // A subband is 18 lines, so the long part of a mixed block is 36 / 18 = 2 subbands, or 72
        // / 18 = 4 at 8 kHz.
        EXPECT_EQ(g.mixed_long_subbands, c.sri == 8 ? 4 : 2);
    }
}

TEST_F(L3SideInfo, MiddleSideFoldsTheHalfRootIntoTheGain) {
    granule_fields gr[2][2];
    gr[0][0].global_gain = 210;
    gr[1][0].global_gain = 210;
    const auto bytes = side_info_bytes(1, 2, 0, gr);
    const parsed ms = parse(bytes, 2, 1, 3, 1);
    const parsed plain = parse(bytes, 2, 1, 3, 0);
    EXPECT_EQ(ms.si.gr[0][0].global_gain_base, -208);
    EXPECT_EQ(ms.si.gr[1][0].global_gain_base, -208);
    // Four index steps halve the gain, so the 2 added for middle/side multiply it by 2^(-1/2).
    // Index -210 is unit gain, and -208 is therefore the square root of one half.
    EXPECT_DOUBLE_EQ(gain_table[ms.si.gr[0][0].global_gain_base], std::sqrt(0.5));
    EXPECT_EQ(plain.si.gr[0][0].global_gain_base, -210);
    EXPECT_EQ(gain_table[plain.si.gr[0][0].global_gain_base], 1.0);
}

// Window switching with block type 0 stops right after that granule's subblock
// gains; what came before stays complete.
TEST_F(L3SideInfo, SwitchedBlockTypeZeroStopsEarly) {
    struct row {
        int lsf, channels, bad_ch, bad_gr, bits;
    };
    // MPEG-1 stereo: 9 + 3 + 8 header bits, 59 per granule record, 56 up to the gains.
    const row rows[] = {{0, 2, 0, 1, 20 + 2 * 59 + 56}, {0, 2, 1, 0, 20 + 59 + 56},
                        {0, 1, 0, 0, 18 + 56}, {1, 2, 1, 0, 10 + 63 + 61}};
    for (const row& c : rows) {
        SCOPED_TRACE(std::to_string(c.lsf) + "/" + std::to_string(c.bad_ch) + "/" + std::to_string(c.bad_gr));
        granule_fields gr[2][2];
        for (auto& ch : gr) {
            for (auto& g : ch) {
                g.window_switching = 1;
                g.block_type = 2;
            }
        }
        gr[c.bad_ch][c.bad_gr].block_type = 0;
        gr[c.bad_ch][c.bad_gr].subblock_gain[2] = 5;
        const parsed p = parse(side_info_bytes(c.lsf, c.channels, 0, gr), c.channels, c.lsf, c.lsf ? 3 : 0);
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.bits, c.bits);
        const granule_info& bad = p.si.gr[c.bad_ch][c.bad_gr];
        // The third gain of 5 gives 5 * 8 = 40 above the base. It is the last field before the
        // stop, so this shows that the gains are decoded before the parser gives up.
        EXPECT_EQ(bad.subblock_gain_base[2], bad.global_gain_base + 40);
        // gr[0][0] comes first in the stream, so it is complete whenever the bad record is another
        // one. count1table_select is the last bit of its record and shows that it was read to the
        // end.
        if (c.bad_ch == 1 || c.bad_gr == 1) {
            const granule_info& good = p.si.gr[0][0];
            EXPECT_EQ(good.block_type, 2);
            EXPECT_EQ(good.region1_start, 18);
            EXPECT_EQ(good.count1table_select, 1);
        }
    }
}

}  // namespace
