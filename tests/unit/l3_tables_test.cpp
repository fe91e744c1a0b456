// SPDX-License-Identifier: MIT
// Layer III band layout, band walks, subband limits, width words and the
// requantisation tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layer3/l3_bands.h"
#include "layer3/l3_spectrum.h"
#include "layer3/l3_scalefactors.h"
#include "layer3/l3_tables.h"
#include "unit/l3_front_support.h"
#include "support/test_data.h"

namespace {

using namespace zeb;

// Checks the Layer III lookup tables against literal values and against rules that tie the tables
// to one another. The fixture has the tables built before the first test; the tests then only read
// them, so their order does not matter. Band bounds are compared with a text file of records,
// while the walks are expanded entry by entry into block positions, and the split of a mixed block
// is matched to the band bounds.
class L3Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { l3_front_test::ensure_tables(); }
};

TEST_F(L3Tables, BandLayoutMatchesTheStandardsList) {
    const auto records = zeb_test::table_records("sfb_bands.txt");
    if (!records) ZEB_MISSING_TEST_DATA("sfb_bands.txt not found (set ZEB_MP3_TABLES)");
    // The position in this list is the table row: 0 to 2 are the MPEG-1 rates, 3 to 5 MPEG-2 and 6
    // to 8 MPEG-2.5.
    const int rates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    int long_rows = 0, short_rows = 0;
    for (const zeb_test::table_record& rec : *records) {
        if (rec.size() < 2) continue;
        const std::string& kind = rec[0];
        const int rate = std::stoi(rec[1]);
        int r = 0;
        while (r < 9 && rates[r] != rate) ++r;
        // An unlisted rate leaves r at 9, one past the last row, so the test has to stop before
        // sfb_table is indexed.
        ASSERT_LT(r, 9) << rate;
        std::vector<int> b;
        for (size_t i = 2; i < rec.size(); ++i) b.push_back(std::stoi(rec[i]));
        const sfb_row& t = sfb_table[r];
        if (kind == "long") {
            // 23 bounds enclose 22 bands. This is an ASSERT because the loops below index b up to
            // 22.
            ASSERT_EQ(b.size(), 23u);
            for (int s = 0; s < 23; ++s) EXPECT_EQ(t.long_bounds[s], b[s]) << rate << " long " << s;
            for (int s = 0; s < 22; ++s) EXPECT_EQ(t.long_widths[s], b[s + 1] - b[s]);
            ++long_rows;
        } else if (kind == "short") {
            ASSERT_EQ(b.size(), 14u);
            // Short bounds are stored as block positions, with the three windows counted together:
            // a bound of 12 lines per window is stored as 36. The widths stay per window.
            for (int s = 0; s < 14; ++s) EXPECT_EQ(t.short_bounds3[s], 3 * b[s]) << rate << " short " << s;
            for (int s = 0; s < 13; ++s) EXPECT_EQ(t.short_widths[s], b[s + 1] - b[s]);
            ++short_rows;
        }
    }
    // The loop passes over short records and unknown kinds silently, so these counts are what
    // shows a missing or doubled row.
    EXPECT_EQ(long_rows, 9);
    EXPECT_EQ(short_rows, 9);
    EXPECT_EQ(sfb_table[4].long_bounds[18], 332);  // 24 kHz bound 18: M2L3_compl24 decodes to its reference with 332
}

TEST_F(L3Tables, RequantisationValues) {
    // The entries follow 2^(-(i + 210) / 4), with negative indices allowed: -202 gives 2^-2 = 0.25
    // and -256 gives 2^11.5, about 2896.31.
    EXPECT_EQ(gain_table[-210], 1.0);
    EXPECT_DOUBLE_EQ(gain_table[-208], std::sqrt(0.5));
    EXPECT_EQ(gain_table[-202], 0.25);
    EXPECT_NEAR(gain_table[-256], 2896.309375740099, 1e-9);
    EXPECT_NEAR(gain_table[121] / 1.2296e-25, 1.0, 1e-4);
    // The MPEG-2 intensity right channel reaches 182 by the same formula.
    EXPECT_EQ(gain_table[182], std::pow(2.0, -98.0));
    // Entry n holds n^(4/3), so 8 gives 2^4 = 16 and 27 gives 3^4 = 81.
    EXPECT_EQ(pow43_table[0], 0.0);
    EXPECT_EQ(pow43_table[1], 1.0);
    EXPECT_NEAR(pow43_table[2], 2.519842, 1e-6);
    EXPECT_NEAR(pow43_table[8], 16.0, 1e-12);
    EXPECT_NEAR(pow43_table[27], 81.0, 1e-12);
    EXPECT_NEAR(pow43_table[8206], 165516.775, 1e-3);
}

TEST_F(L3Tables, TellingWalkEntries) {
    auto same = [](const band_walk_entry& e, int pairs, int start, int window, int band) {
        return e.pairs == pairs && e.start == start && e.window == window && e.band == band;
    };
    // A short walk goes band by band with three windows each, so the index is 3 * band + window:
    // entry 38 is band 12, window 2. Its 56 positions step by 3 from 410 and end at 410 + 3 * 55 =
    // 575.
    EXPECT_TRUE(same(sfb_walk_short[0][3], 2, 12, 0, 1));
    EXPECT_TRUE(same(sfb_walk_short[0][38], 28, 410, 2, 12));
    EXPECT_TRUE(same(sfb_walk_mixed[0][7], 3, 30, 3, 7));
    EXPECT_TRUE(same(sfb_walk_mixed[0][8], 2, 36, 0, 3));
    // Eight long entries come first and short bands start at 3, so band 12, window 2 is entry 8 +
    // 3 * 9 + 2 = 37.
    EXPECT_TRUE(same(sfb_walk_mixed[0][37], 28, 410, 2, 12));
    EXPECT_TRUE(same(sfb_walk_long[0][21], 79, 418, 3, 21));
    // MPEG-2 mixed: long bands 0..5 end at line 36, where short band 3 begins.
    EXPECT_TRUE(same(sfb_walk_mixed[3][5], 3, 30, 3, 5));
    EXPECT_TRUE(same(sfb_walk_mixed[3][6], 3, 36, 0, 3));
    // 8 kHz mixed: six 12-line long bands, then short band 3 at line 72.
    EXPECT_TRUE(same(sfb_walk_mixed[8][5], 6, 60, 3, 5));
    EXPECT_TRUE(same(sfb_walk_mixed[8][6], 6, 72, 0, 3));
    EXPECT_TRUE(same(sfb_walk_mixed[8][35], 13, 500, 2, 12));
}

// Every walk, at every rate, places each of the 576 positions exactly once, in
// 288 pairs, with its scale-factor entries in the reader's order.
TEST_F(L3Tables, WalksCoverTheBlockExactlyOnce) {
    // Indexed by walk kind: 39 is 13 short bands times 3 windows, 22 the long bands. The mixed
    // length depends on the rate and is worked out below as 8 + 30 or 6 + 30 entries.
    const int lengths[3] = {0, 39, 22};
    for (int r = 0; r < 9; ++r) {
        for (int kind : {walk_mixed, walk_short, walk_long}) {
            SCOPED_TRACE("rate " + std::to_string(r) + " kind " + std::to_string(kind));
            const band_walk_entry* b = sfb_walk_begin[r][kind];
            const band_walk_entry* e = b + (kind == walk_mixed ? (r < 3 ? 38 : 36) : lengths[kind]);
            int hits[576] = {};
            int pairs = 0;
            int last_position = -1;
            for (const band_walk_entry* p = b; p != e; ++p) {
                ASSERT_GT(p->pairs, 0);
                pairs += p->pairs;
                // Window 3 marks a long band, whose lines are adjacent. Short windows are
                // interleaved, so window 0 starting at 36 with 2 pairs fills 36, 39, 42 and 45.
                const int stride = p->window == 3 ? 1 : 3;
                for (int j = 0; j < 2 * p->pairs; ++j) {
                    const int at = p->start + stride * j;
                    // The range is asserted before the position is used as an index into hits.
                    ASSERT_GE(at, 0);
                    ASSERT_LT(at, 576);
                    ++hits[at];
                    last_position = std::max(last_position, at);
                }
            }
            EXPECT_EQ(pairs, 288);
            EXPECT_EQ(last_position, 575);
            for (int i = 0; i < 576; ++i) ASSERT_EQ(hits[i], 1) << i;
        }
        // Mixed: long bands first, then short bands 3..12 with windows 0..2.
        const band_walk_entry* m = sfb_walk_begin[r][walk_mixed];
        const int long_bands = r < 3 ? 8 : 6;
        for (int s = 0; s < long_bands; ++s) EXPECT_EQ(m[s].window, 3);
        EXPECT_EQ(m[long_bands].band, 3);
        EXPECT_EQ(m[long_bands].window, 0);
        // The long part covers exactly the subbands the filterbank treats as long.
        const int long_lines = sfb_table[r].long_bounds[long_bands];
        EXPECT_EQ(long_lines, r == 8 ? 72 : 36);
        // The short part must start where the long part ends, or lines would be left out or
        // decoded twice.
        EXPECT_EQ(long_lines, sfb_table[r].short_bounds3[3]);
    }
}

TEST_F(L3Tables, SubbandLimits) {
    // These values fit (bound + 8) / 18 rounded up, at most 32: bound 36 gives 44 / 18, so 3, and
    // 418 gives 24. The 8 is the reach of the alias butterflies into the next subband.
    const int long0[23] = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 6, 7, 8, 10, 12, 14, 17, 20, 24, 32};
    // Short blocks have no alias reduction, so the bound alone is divided by 18 and rounded up,
    // with 1 as the least: 36 gives 2 and 408 gives 23.
    const int short0[14] = {1, 1, 2, 2, 3, 4, 5, 7, 9, 11, 14, 18, 23, 32};
    for (int s = 0; s < 23; ++s) EXPECT_EQ(long_subband_limit[0][s], long0[s]) << s;
    for (int s = 0; s < 14; ++s) EXPECT_EQ(short_subband_limit[0][s], short0[s]) << s;
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(long_subband_limit[r][0], 1);
        EXPECT_EQ(long_subband_limit[r][22], 32);
        EXPECT_EQ(short_subband_limit[r][0], 1);
        EXPECT_EQ(short_subband_limit[r][13], 32);
    }
    // A mixed block's short part begins at band 3: its limit covers the long subbands.
    EXPECT_EQ(short_subband_limit[3][3], 2);
    EXPECT_EQ(short_subband_limit[8][3], 4);
}

TEST_F(L3Tables, Mpeg2WidthWords) {
    // A word holds four 3-bit widths from bit 0 up, the row number in bits 12 to 14 and preflag in
    // bit 15. 1764 unpacks to widths 4, 4, 3, 3 in row 0; 40979 is 32768 + 2 * 4096 + 19, so
    // preflag, row 2 and widths 3, 2, 0, 0.
    EXPECT_EQ(lsf_slen_table[399], 1764);
    EXPECT_EQ(lsf_slen_table[400], 4096);
    EXPECT_EQ(lsf_slen_table[511], 40979);
    EXPECT_EQ(lsf_slen_table[0], 0);
    EXPECT_EQ(lsf_slen_table_is[0], 12288);
    EXPECT_EQ(lsf_slen_table_is[179], 12652);
    EXPECT_EQ(lsf_slen_table_is[255], 20499);
    // Only the intensity table has widths of 5 bits; preflag only in row 2.
    int widest = 0, widest_is = 0;
    for (int c = 0; c < 512; ++c) {
        const int w = lsf_slen_table[c];
        for (int i = 0; i < 4; ++i) widest = std::max(widest, (w >> (3 * i)) & 7);
        EXPECT_EQ((w >> 15) & 1, ((w >> 12) & 7) == 2 ? 1 : 0) << c;
    }
    for (int x = 0; x < 256; ++x) {
        const int w = lsf_slen_table_is[x];
        for (int i = 0; i < 4; ++i) widest_is = std::max(widest_is, (w >> (3 * i)) & 7);
        EXPECT_EQ(w >> 15, 0);
    }
    EXPECT_EQ(widest, 4);
    EXPECT_EQ(widest_is, 5);
}

}  // namespace
