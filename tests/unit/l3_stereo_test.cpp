// SPDX-License-Identifier: MIT
// Intensity stereo: positions and their ratios, the region boundaries per block
// kind, and the MPEG-2/2.5 rules (illegal position by partition width, last band).
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "layer3/l3_hybrid.h"
#include "layer3/l3_stereo.h"
#include "layer3/l3_tables.h"
#include "layer3/l3_types.h"
#include "zeb_mp3/mp3_api.h"
#include "layer3/l3_dsp.h"
#include "support/tiers.h"

namespace {

const double root2 = std::sqrt(2.0);

struct IntensityStereo : ::testing::Test {
    static void SetUpTestSuite() { mp3_destroy(mp3_create(0)); }  // builds the tables

    std::vector<double> left = std::vector<double>(576), right = std::vector<double>(576);
    zeb::scale_factors sf{};
    zeb::granule_info gi{};

    void SetUp() override {
        for (int i = 0; i < 576; ++i) {
            left[size_t(i)] = 1.0 + i;
            right[size_t(i)] = -0.25 - i;
        }
        for (int& p : sf.illegal_position) p = -1;
    }
    void run(int sample_rate_index, int ms, int lsf) {
        zeb::intensity_stereo(left.data(), right.data(), sf, gi, sample_rate_index, ms, lsf);
    }
    // Position q kept both channels' values.
    bool kept(int q) const { return left[size_t(q)] == 1.0 + q && right[size_t(q)] == -0.25 - q; }
    // Position q holds the left value scaled by (kl, kr).
    ::testing::AssertionResult scaled(int q, double kl, double kr) const {
        const double v = 1.0 + q;
        if (std::abs(left[size_t(q)] - v * kl) <= 1e-12 * v && std::abs(right[size_t(q)] - v * kr) <= 1e-12 * v) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "at " << q << ": " << left[size_t(q)] << ", " << right[size_t(q)]
                                             << " instead of " << v * kl << ", " << v * kr;
    }
};

TEST_F(IntensityStereo, ratio_tables) {
    EXPECT_NEAR(zeb::is_ratio_left[3], 0.5, 1e-15);
    EXPECT_NEAR(zeb::is_ratio_right[3], 0.5, 1e-15);
    EXPECT_NEAR(zeb::is_ratio_left[1], 0.2113249, 1e-7);
    EXPECT_NEAR(zeb::is_ratio_right[6], 6.1e-17, 1e-17);
    EXPECT_NEAR(zeb::lsf_is_ratio_left[1][3], 0.5, 1e-15);
    EXPECT_EQ(zeb::lsf_is_ratio_right[1][3], 1.0);
    EXPECT_NEAR(zeb::lsf_is_ratio_right[0][4], std::sqrt(0.5), 1e-15);
    // Carried on to the 31 a 5-bit intensity scale factor can hold.
    EXPECT_NEAR(zeb::lsf_is_ratio_left[0][31], std::pow(2.0, -4.0), 1e-15);
    EXPECT_NEAR(zeb::lsf_is_ratio_right[1][30], std::pow(2.0, -7.5), 1e-15);
    EXPECT_NEAR(zeb::lsf_is_ratio_right_ms[1][30], root2 * std::pow(2.0, -7.5), 1e-15);
}

// MPEG-1 long block from band 10 on, every band at the same position.
TEST_F(IntensityStereo, mpeg1_positions) {
    struct row {
        int p, ms;
        bool keeps;
        double kl, kr;
    };
    const row rows[] = {
        {0, 0, false, 0.0, 1.0},
        {3, 0, false, 0.5, 0.5},
        {6, 0, false, 1.0, 6.1e-17},
        {3, 1, false, root2 * 0.5, root2 * 0.5},
        {7, 0, true, 0, 0},
        {7, 1, true, 0, 0},
        {9, 0, true, 0, 0},  // tangent ratios of +-4.5e15 would follow from the formula
        {15, 0, true, 0, 0},
    };
    for (const row& r : rows) {
        SetUp();
        gi = {};
        gi.zero_sfb_long = 10;
        for (int b = 0; b < 22; ++b) sf.sf[b] = b < 10 ? 3 : r.p;
        sf.sf[21] = 0;
        run(0, r.ms, 0);
        const zeb::sfb_row& bands = zeb::sfb_table[0];
        for (int q = 0; q < bands.long_bounds[10]; ++q) ASSERT_TRUE(kept(q)) << q;
        for (int q = bands.long_bounds[10]; q < 576; ++q) {  // band 21 included, with band 20's position
            if (r.keeps) {
                ASSERT_TRUE(kept(q)) << "p " << r.p << " at " << q;
            } else {
                ASSERT_TRUE(scaled(q, r.kl, r.kr)) << "p " << r.p;
            }
        }
    }
}

TEST_F(IntensityStereo, long_region_bounds) {
    const zeb::sfb_row& bands = zeb::sfb_table[0];
    for (int& p : sf.sf) p = 3;
    gi.zero_sfb_long = 22;  // the right channel has values up to the top
    run(0, 0, 0);
    for (int q = 0; q < 576; ++q) ASSERT_TRUE(kept(q));

    SetUp();
    gi.zero_sfb_long = 21;  // only band 21, with band 20's position
    sf.sf[20] = 0;
    run(0, 0, 0);
    for (int q = 0; q < bands.long_bounds[21]; ++q) ASSERT_TRUE(kept(q));
    for (int q = bands.long_bounds[21]; q < 576; ++q) ASSERT_TRUE(scaled(q, 0.0, 1.0));
}

TEST_F(IntensityStereo, lsf_illegal_position_is_that_of_the_partition_width) {
    const double k0 = std::pow(2.0, -0.25);  // intensity scale bit 0
    struct row {
        int p, illegal;
        bool keeps;
        double kl, kr;
    };
    const row rows[] = {
        {7, 7, true, 0, 0},                      // slen 3: 7 marks the band
        {7, 15, false, std::pow(k0, 4), 1.0},    // slen 4: 7 is an ordinary position
        {9, 15, false, std::pow(k0, 5), 1.0},
        {16, 31, false, 1.0, std::pow(k0, 8)},   // 5-bit positions reach past 15
        {31, 31, true, 0, 0},
        {0, -1, false, 1.0, 1.0},                // slen 0: position 0 is the legal centre
        {1, 1, true, 0, 0},                      // slen 1
        {40, -1, true, 0, 0},                    // beyond any table: left alone
    };
    for (const row& r : rows) {
        SetUp();
        gi = {};
        gi.scalefac_compress = 0;
        gi.zero_sfb_long = 15;
        for (int b = 15; b < 21; ++b) {
            sf.sf[b] = r.p;
            sf.illegal_position[b] = r.illegal;
        }
        run(3, 0, 1);
        const zeb::sfb_row& bands = zeb::sfb_table[3];
        for (int q = bands.long_bounds[15]; q < 576; ++q) {
            if (r.keeps) {
                ASSERT_TRUE(kept(q)) << "p " << r.p << " at " << q;
            } else {
                ASSERT_TRUE(scaled(q, r.kl, r.kr)) << "p " << r.p;
            }
        }
    }
}

TEST_F(IntensityStereo, lsf_scale_bit_and_middle_side) {
    struct row {
        int p, ms;
        double kl, kr;
    };
    const row rows[] = {{4, 0, 1.0, 0.5}, {3, 0, 0.5, 1.0}, {4, 1, root2, root2 * 0.5}, {3, 1, root2 * 0.5, root2}};
    for (const row& r : rows) {
        SetUp();
        gi = {};
        gi.scalefac_compress = 1;  // intensity scale bit 1: k = 2^(-1/2)
        gi.zero_sfb_long = 0;
        for (int b = 0; b < 21; ++b) sf.sf[b] = r.p;
        run(4, r.ms, 1);
        for (int q = 0; q < 576; ++q) ASSERT_TRUE(scaled(q, r.kl, r.kr)) << "p " << r.p << " ms " << r.ms;
    }
}

// Band 21 follows band 20 only when band 20 is in the intensity region.
TEST_F(IntensityStereo, lsf_last_long_band) {
    const zeb::sfb_row& bands = zeb::sfb_table[3];
    gi.scalefac_compress = 1;
    sf.sf[20] = 3;  // kl 1/2, kr 1
    gi.zero_sfb_long = 21;
    run(3, 0, 1);
    for (int q = 0; q < bands.long_bounds[21]; ++q) ASSERT_TRUE(kept(q));
    for (int q = bands.long_bounds[21]; q < 576; ++q) ASSERT_TRUE(scaled(q, 1.0, 1.0));  // position 0

    SetUp();
    gi.zero_sfb_long = 20;
    run(3, 0, 1);
    for (int q = bands.long_bounds[20]; q < 576; ++q) ASSERT_TRUE(scaled(q, 0.5, 1.0));

    SetUp();
    sf.illegal_position[20] = 3;  // band 20 not intensity-coded: nor is band 21
    run(3, 0, 1);
    for (int q = 0; q < 576; ++q) ASSERT_TRUE(kept(q));
}

// Short block: window 1 has values in band 12 and is left alone; windows 0 and 2
// are processed from their own first zero band, band 12 with band 11's position.
TEST_F(IntensityStereo, short_windows) {
    const zeb::sfb_row& bands = zeb::sfb_table[0];
    gi.block_type = 2;
    gi.zero_sfb_short[0] = 4;
    gi.zero_sfb_short[1] = 13;
    gi.zero_sfb_short[2] = 11;
    for (int b = 0; b < 12; ++b) {
        sf.sf[3 * b + 0] = 0;
        sf.sf[3 * b + 1] = 0;
        sf.sf[3 * b + 2] = 3;
    }
    sf.sf[3 * 11 + 0] = 6;  // band 12 of window 0 follows it
    run(0, 0, 0);
    for (int b = 0; b < 13; ++b) {
        for (int j = 0; j < bands.short_widths[b]; ++j) {
            for (int w = 0; w < 3; ++w) {
                const int q = bands.short_bounds3[b] + w + 3 * j;
                const bool in_region = b >= gi.zero_sfb_short[w];
                if (!in_region) {
                    ASSERT_TRUE(kept(q)) << b << " " << w;
                } else if (w == 0) {
                    ASSERT_TRUE(b >= 11 ? scaled(q, 1.0, 6.1e-17) : scaled(q, 0.0, 1.0)) << b;
                } else {
                    ASSERT_TRUE(scaled(q, 0.5, 0.5)) << b;
                }
            }
        }
    }
}

TEST_F(IntensityStereo, lsf_last_short_band) {
    const zeb::sfb_row& bands = zeb::sfb_table[5];
    gi.block_type = 2;
    gi.scalefac_compress = 1;
    gi.zero_sfb_short[0] = 12;  // band 12 alone: position 0
    gi.zero_sfb_short[1] = 11;  // band 11 in the region: band 12 takes its position
    gi.zero_sfb_short[2] = 13;
    for (int& p : sf.sf) p = 3;
    run(5, 0, 1);
    for (int j = 0; j < bands.short_widths[12]; ++j) {
        EXPECT_TRUE(scaled(bands.short_bounds3[12] + 0 + 3 * j, 1.0, 1.0));
        EXPECT_TRUE(scaled(bands.short_bounds3[12] + 1 + 3 * j, 0.5, 1.0));
        EXPECT_TRUE(kept(bands.short_bounds3[12] + 2 + 3 * j));
    }
    for (int j = 0; j < bands.short_widths[11]; ++j) EXPECT_TRUE(kept(bands.short_bounds3[11] + 0 + 3 * j));
}

// Mixed blocks: the short part's entries follow the long bands (8 of them in
// MPEG-1, 6 in MPEG-2/2.5), and the long part is processed only when the right
// channel's short part is silent in every window.
TEST_F(IntensityStereo, mixed_blocks) {
    struct row {
        int sample_rate_index, lsf, long_bands, long_lines;
    };
    const row rows[] = {{0, 0, 8, 36}, {3, 1, 6, 36}, {8, 1, 6, 72}};
    for (const row& r : rows) {
        const zeb::sfb_row& bands = zeb::sfb_table[r.sample_rate_index];
        const int first_short = r.lsf ? 6 : 8;
        // A nonzero value in short band 5 of window 0: the long bands stay.
        SetUp();
        gi = {};
        gi.block_type = 2;
        gi.mixed_block_flag = 1;
        gi.zero_sfb_long = 0;
        gi.zero_sfb_short[0] = 6;
        gi.zero_sfb_short[1] = 3;
        gi.zero_sfb_short[2] = 3;
        for (int e = 0; e < 39; ++e) sf.sf[e] = e < r.long_bands ? 3 : 0;
        sf.sf[first_short + 3 * (4 - 3) + 1] = 3;  // short band 4, window 1
        run(r.sample_rate_index, 0, r.lsf);
        for (int q = 0; q < r.long_lines; ++q) ASSERT_TRUE(kept(q)) << r.sample_rate_index << " at " << q;
        for (int j = 0; j < bands.short_widths[4]; ++j) {
            const int q = bands.short_bounds3[4] + 1 + 3 * j;
            // Position 3: MPEG-1 (1/2, 1/2); MPEG-2/2.5, scale bit 0: (2^(-1/2), 1).
            ASSERT_TRUE(r.lsf ? scaled(q, std::pow(2.0, -0.5), 1.0) : scaled(q, 0.5, 0.5)) << r.sample_rate_index;
        }
        for (int j = 0; j < bands.short_widths[5]; ++j) ASSERT_TRUE(kept(bands.short_bounds3[5] + 0 + 3 * j));

        // Short part silent and every short position marking its band as not
        // intensity-coded: exactly the long part is processed, and it ends with
        // the mixed layout's long bands (line 36, or 72 at 8 kHz).
        SetUp();
        gi.zero_sfb_short[0] = gi.zero_sfb_short[1] = gi.zero_sfb_short[2] = 3;
        gi.zero_sfb_long = 1;
        for (int e = 0; e < 39; ++e) {
            sf.sf[e] = e < r.long_bands ? 0 : 7;
            if (r.lsf && e >= r.long_bands) sf.illegal_position[e] = 7;
        }
        run(r.sample_rate_index, 0, r.lsf);
        for (int q = 0; q < bands.long_bounds[1]; ++q) ASSERT_TRUE(kept(q));
        for (int q = bands.long_bounds[1]; q < r.long_lines; ++q) {
            ASSERT_TRUE(r.lsf ? scaled(q, 1.0, 1.0) : scaled(q, 0.0, 1.0)) << r.sample_rate_index << " at " << q;
        }
        for (int q = r.long_lines; q < 576; ++q) ASSERT_TRUE(kept(q)) << r.sample_rate_index << " at " << q;
    }
}

// Middle/side: the butterfly covers 18 x the larger active_subbands, and both
// channels leave with that count.
TEST_F(IntensityStereo, middle_side_merges_active_subbands) {
    zeb::granule_info g0{}, g1{};
    g0.active_subbands = 4;
    g1.active_subbands = 10;
    zeb::joint_stereo(left.data(), right.data(), sf, g0, g1, 0, 1, 0, 0);
    for (int q = 0; q < 576; ++q) {
        const double m = 1.0 + q, s = -0.25 - q;
        if (q < 180) {
            ASSERT_EQ(left[size_t(q)], m + s);
            ASSERT_EQ(right[size_t(q)], m - s);
        } else {
            ASSERT_TRUE(kept(q)) << q;
        }
    }
    EXPECT_EQ(g0.active_subbands, 10);
    EXPECT_EQ(g1.active_subbands, 10);

    // Intensity alone raises the counts too; neither flag leaves them alone.
    g0.active_subbands = 2;
    g1.active_subbands = 1;
    g1.zero_sfb_long = 22;
    zeb::joint_stereo(left.data(), right.data(), sf, g0, g1, 0, 0, 1, 0);
    EXPECT_EQ(g1.active_subbands, 2);
    g0.active_subbands = 3;
    zeb::joint_stereo(left.data(), right.data(), sf, g0, g1, 0, 0, 0, 0);
    EXPECT_EQ(g1.active_subbands, 2);
}

// The middle/side butterfly of every vector tier gives the generic form's bits
// for every line count the decoder uses and for counts that end between
// vectors, on values of every scale and on signed zeros, and touches nothing
// past the count.
TEST(MiddleSide, vector_forms_equal_generic_bit_for_bit) {
    int tested = 0;
    for (zeb::dsp_tier t : zeb_test::runnable_tiers()) {
        if (t == zeb::dsp_tier::generic) continue;
        ++tested;
        zeb::l3_dsp k{};
        zeb::l3_dsp_init(k, t);
        std::mt19937 rng(31);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int count = 0; count <= 576; count += (count < 40 ? 1 : 18)) {
            for (double peak : {1.0, 1e-300, 1e300}) {
                std::vector<double> l(580), r(580);
                for (size_t i = 0; i < l.size(); ++i) {
                    l[i] = i % 7 == 0 ? -0.0 : u(rng) * peak;
                    r[i] = i % 5 == 0 ? (i % 2 ? 0.0 : -0.0) : u(rng) * peak;
                }
                std::vector<double> lg = l, rg = r;
                zeb::middle_side(lg.data(), rg.data(), count);
                k.middle_side(l.data(), r.data(), count);
                ASSERT_EQ(std::memcmp(l.data(), lg.data(), 8 * l.size()), 0) << zeb::dsp_tier_name(t) << ' ' << count;
                ASSERT_EQ(std::memcmp(r.data(), rg.data(), 8 * r.size()), 0) << zeb::dsp_tier_name(t) << ' ' << count;
            }
        }
    }
    if (tested == 0) GTEST_SKIP() << "no vector tier on this processor";
}

}  // namespace
