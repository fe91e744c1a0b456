// SPDX-License-Identifier: MIT
// Layer I/II tables: quantiser values, grouping, allocation table choice, and the
// allocation tables against the standard's summary and its table text.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layer12/l12_tables.h"
#include "zeb_mp3/mp3_api.h"
#include "support/test_support.h"
#include "support/test_data.h"

namespace {

using zeb::dequant_table;
using zeb::grouping_tables;

class L12Tables : public ::testing::Test {
protected:
    // The tables are built by the one-time initialisation of the first instance.
    static void SetUpTestSuite() { mp3_destroy(mp3_create(0)); }
};

TEST_F(L12Tables, dequant_telling_values) {
    EXPECT_EQ(dequant_table[2][0], 4.0 / 3.0);
    EXPECT_EQ(dequant_table[3][3], 2.0 / 7.0);
    EXPECT_EQ(dequant_table[1][3], -2.0 / 3.0);
    EXPECT_EQ(dequant_table[16][3], 2.0 / 65535.0);
    EXPECT_EQ(dequant_table[26][3], 8.0 / 9.0);
    EXPECT_DOUBLE_EQ(dequant_table[2][62], 2.0 / 3.0 * std::exp2(-59.0 / 3.0));
    for (int r = 0; r < 27; ++r) {
        EXPECT_EQ(dequant_table[r][63], 0.0) << "row " << r;
        // Index 3 is the unit scale factor and index 0 is 2.0: both exact.
        EXPECT_EQ(dequant_table[r][3], zeb::dequant_factors[r]) << "row " << r;
        EXPECT_EQ(dequant_table[r][0], 2.0 * zeb::dequant_factors[r]) << "row " << r;
        // Three index steps halve the scale factor.
        EXPECT_DOUBLE_EQ(dequant_table[r][9], dequant_table[r][6] / 2.0) << "row " << r;
    }
    for (int s = 0; s < 64; ++s) EXPECT_EQ(dequant_table[0][s], 0.0);
}

// Value of a grouping entry's sample t at the unit scale factor.
double grouped_value(const int32_t (*table)[3], int c, int t) { return dequant_table[table[c][t]][3]; }

TEST_F(L12Tables, grouping_telling_values) {
    struct grouping_case {
        int levels;
        int code;
        double v0, v1, v2;  // first, second, third sample
    };
    const grouping_case cases[] = {
        {3, 0, -2.0 / 3, -2.0 / 3, -2.0 / 3},
        {3, 5, 2.0 / 3, 0.0, -2.0 / 3},   // first level 2, second 1, third 0
        {3, 26, 2.0 / 3, 2.0 / 3, 2.0 / 3},
        {3, 27, 0.0, 0.0, 0.0},            // at or above 3^3: zeros
        {3, 31, 0.0, 0.0, 0.0},
        {5, 124, 4.0 / 5, 4.0 / 5, 4.0 / 5},
        {5, 1 + 5 * 2 + 25 * 3, -2.0 / 5, 0.0, 2.0 / 5},
        {5, 125, 0.0, 0.0, 0.0},
        {5, 127, 0.0, 0.0, 0.0},
        {9, 728, 8.0 / 9, 8.0 / 9, 8.0 / 9},
        {9, 8 + 9 * 4 + 81 * 1, 8.0 / 9, 0.0, -6.0 / 9},
        {9, 729, 0.0, 0.0, 0.0},
        {9, 1023, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const int32_t(*table)[3] = zeb::grouping_rows(c.levels);
        EXPECT_EQ(grouped_value(table, c.code, 0), c.v0) << c.levels << " levels, code " << c.code;
        EXPECT_EQ(grouped_value(table, c.code, 1), c.v1) << c.levels << " levels, code " << c.code;
        EXPECT_EQ(grouped_value(table, c.code, 2), c.v2) << c.levels << " levels, code " << c.code;
    }
    // Every valid code splits as first = c mod n, second = (c / n) mod n, third = c / n^2,
    // level l having the value (2l - (n - 1)) / n.
    for (int n : {3, 5, 9}) {
        const int32_t(*table)[3] = zeb::grouping_rows(n);
        for (int c = 0; c < n * n * n; ++c) {
            const int level[3] = {c % n, (c / n) % n, c / (n * n)};
            for (int t = 0; t < 3; ++t) {
                EXPECT_DOUBLE_EQ(grouped_value(table, c, t), double(2 * level[t] - (n - 1)) / n)
                    << n << " levels, code " << c << ", sample " << t;
            }
        }
        // The form the decoding loop reads gives the same values for every code
        // and scale factor.
        const uint16_t* levels = zeb::grouping_level_rows(n);
        const int codes = n == 3 ? 32 : n == 5 ? 128 : 1024;
        for (int c = 0; c < codes; ++c) {
            for (int t = 0; t < 3; ++t) {
                for (int sf : {0, 1, 17, 62, 63}) {
                    EXPECT_EQ(zeb::grouped_values[sf][(levels[c] >> (4 * t)) & 15], zeb::dequant_table[table[c][t]][sf])
                        << n << " levels, code " << c << ", sample " << t << ", scale factor " << sf;
                }
            }
        }
    }
}

TEST(L12TableChoice, by_rate_channels_and_bit_rate) {
    struct choice_case {
        int lsf, sample_rate_index, channels, bitrate_index;
        int table, sblimit;
    };
    const choice_case cases[] = {
        {0, 1, 2, 10, 0, 27},  // 48000 Hz stereo 192 kbit/s
        {0, 0, 2, 10, 1, 30},  // 44100 Hz stereo 192 kbit/s
        {0, 2, 1, 2, 3, 12},   // 32000 Hz mono 48 kbit/s
        {0, 1, 1, 2, 2, 8},    // 48000 Hz mono 48 kbit/s
        {0, 1, 1, 3, 0, 27},   // 48000 Hz mono 56 kbit/s
        {0, 0, 1, 4, 0, 27},   // 44100 Hz mono 56 kbit/s
        {0, 0, 1, 6, 1, 30},   // 44100 Hz mono 96 kbit/s
        {0, 1, 1, 14, 0, 27},  // 48000 Hz mono 384 kbit/s
        {0, 2, 2, 6, 3, 12},   // 32000 Hz stereo 96 kbit/s (48 per channel)
        {0, 2, 2, 7, 0, 27},   // 32000 Hz stereo 112 kbit/s
        {0, 0, 2, 1, 2, 8},    // 44100 Hz stereo 32 kbit/s
        {0, 0, 2, 0, 1, 30},   // free format: 44100 Hz, 32000 Hz table 1, 48000 Hz table 0
        {0, 2, 1, 0, 1, 30},
        {0, 1, 2, 0, 0, 27},
        {1, 3, 2, 14, 4, 30},  // MPEG-2 22050 Hz
        {1, 4, 1, 1, 4, 30},   // MPEG-2 24000 Hz
        {1, 8, 2, 8, 4, 30},   // MPEG-2.5 8000 Hz
    };
    for (const auto& c : cases) {
        const int t = zeb::layer2_table_number(c.lsf, c.sample_rate_index, c.channels, c.bitrate_index);
        EXPECT_EQ(t, c.table) << "lsf " << c.lsf << " rate " << c.sample_rate_index << " channels "
                              << c.channels << " index " << c.bitrate_index;
        EXPECT_EQ(zeb::layer2_alloc_tables[t].sblimit, c.sblimit) << "table " << t;
    }
}

// Levels per allocation code (1 .. 2^nbal - 1) of every subband, read from the
// built table; checks the entry form on the way.
std::vector<std::vector<int>> levels_of_table(int t) {
    std::vector<std::vector<int>> rows;
    const zeb::l2_alloc_table& table = zeb::layer2_alloc_tables[t];
    const zeb::l2_alloc_entry* row = table.rows;
    for (int sb = 0; sb < table.sblimit; ++sb) {
        const int nbal = row[0].bits;
        EXPECT_EQ(row[0].levels_or_offset, 0) << "table " << t << " subband " << sb;
        std::vector<int> levels;
        for (int a = 1; a < (1 << nbal); ++a) {
            const zeb::l2_alloc_entry e = row[a];
            if (e.levels_or_offset > 0) {
                const int width = e.levels_or_offset == 3 ? 5 : e.levels_or_offset == 5 ? 7 : e.levels_or_offset == 9 ? 10 : -1;
                EXPECT_EQ(e.bits, width) << "table " << t << " subband " << sb << " code " << a;
                levels.push_back(e.levels_or_offset);
            } else {
                EXPECT_GE(e.bits, 3);
                EXPECT_LE(e.bits, 16);
                EXPECT_EQ(e.levels_or_offset, -((1 << (e.bits - 1)) - 1)) << "table " << t << " subband " << sb << " code " << a;
                levels.push_back((1 << e.bits) - 1);
            }
        }
        rows.push_back(levels);
        row += 1 << nbal;
    }
    return rows;
}

TEST(L12AllocTables, match_summary) {
    const std::vector<int> full = {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
    const std::vector<int> mid = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
    const std::vector<int> high = {3, 5, 7, 9, 15, 31, 65535};
    const std::vector<int> top = {3, 5, 65535};
    const std::vector<int> low_wide = {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
    const std::vector<int> low_narrow = {3, 5, 9, 15, 31, 63, 127};
    const std::vector<int> lsf_wide = {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
    const std::vector<int> lsf_top = {3, 5, 9};
    struct group {
        int table, first, last;
        const std::vector<int>* levels;
    };
    const group groups[] = {
        {0, 0, 2, &full},      {0, 3, 10, &mid},        {0, 11, 22, &high}, {0, 23, 26, &top},
        {1, 0, 2, &full},      {1, 3, 10, &mid},        {1, 11, 22, &high}, {1, 23, 29, &top},
        {2, 0, 1, &low_wide},  {2, 2, 7, &low_narrow},  {3, 0, 1, &low_wide}, {3, 2, 11, &low_narrow},
        {4, 0, 3, &lsf_wide},  {4, 4, 10, &low_narrow}, {4, 11, 29, &lsf_top},
    };
    const int sblimits[5] = {27, 30, 8, 12, 30};
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(zeb::layer2_alloc_tables[t].sblimit, sblimits[t]);
        const auto rows = levels_of_table(t);
        int covered = 0;
        for (const auto& g : groups) {
            if (g.table != t) continue;
            for (int sb = g.first; sb <= g.last; ++sb, ++covered) {
                EXPECT_EQ(rows.at(size_t(sb)), *g.levels) << "table " << t << " subband " << sb;
            }
        }
        EXPECT_EQ(covered, sblimits[t]) << "table " << t;
    }
}

TEST(L12AllocTables, match_table_text) {
    const auto records = zeb_test::table_records("layer2_alloc.txt");
    if (!records) ZEB_MISSING_TEST_DATA("layer2_alloc.txt not found (set ZEB_MP3_TABLES)");
    std::vector<std::vector<int>> file_rows[5];
    for (const zeb_test::table_record& rec : *records) {
        ASSERT_GE(rec.size(), 3u);
        const int t = std::stoi(rec[0]);
        const int sb = std::stoi(rec[1]);
        const int nbal = std::stoi(rec[2]);
        ASSERT_TRUE(t >= 0 && t < 5) << rec[0];
        ASSERT_EQ(size_t(sb), file_rows[t].size()) << rec[0] << " " << rec[1];
        std::vector<int> levels;
        for (size_t i = 3; i < rec.size(); ++i) levels.push_back(std::stoi(rec[i]));
        ASSERT_EQ(levels.size(), size_t((1 << nbal) - 1)) << rec[0] << " " << rec[1];
        file_rows[t].push_back(levels);
    }
    for (int t = 0; t < 5; ++t) EXPECT_EQ(levels_of_table(t), file_rows[t]) << "table " << t;
}

}  // namespace
