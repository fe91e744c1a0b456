// SPDX-License-Identifier: MIT
// The synthesis tables after the first create, their agreement with the
// standard's window in text form.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/synth_forms.h"
#include "reference/synth_direct.h"
#include "synth/synth_tables.h"
#include "support/test_data.h"

namespace {

using namespace zeb_test;

// Checks the global tables that the first create fills, which the suite setup triggers once before
// any test here reads them. The DCT factors and the integer window prototype are compared with
// listed values, and the scaled window is checked for its row layout and, when the data file is
// found, against the published coefficients. The last test creates and destroys another decoder
// and expects the same tables and kernel pointers.
class SynthTables : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_synth_tables(); }
};

TEST_F(SynthTables, dct_cos_holds_the_butterfly_factors) {
    // 1 / (2 cos((2j + 1) pi / (64 >> s))), as listed to ten places.
    const std::vector<std::vector<double>> listed = {
        {0.5006029982, 0.5054709599, 0.5154473099, 0.5310425911, 0.5531038960, 0.5829349682, 0.6225041230,
         0.6748083415, 0.7445362710, 0.8393496454, 0.9725682379, 1.1694399334, 1.4841646163, 2.0577810100,
         3.4076084185, 10.1900081235},
        {0.5024192862, 0.5224986149, 0.5669440348, 0.6468217834, 0.7881546235, 1.0606776860, 1.7224470982,
         5.1011486187},
        {0.5097955791, 0.6013448869, 0.8999762231, 2.5629154477},
        {0.5411961001, 1.3065629649},
        {0.7071067812}};
    // Stage s has 16 >> s factors: 16, 8, 4, 2 and 1. The tolerance of 5e-11 is half a unit in the
    // tenth listed place.
    for (int s = 0; s < 5; ++s) {
        ASSERT_EQ(listed[s].size(), size_t{16u >> s});
        for (int j = 0; j < (16 >> s); ++j) EXPECT_NEAR(zeb::dct_cos[s][j], listed[s][j], 5e-11) << s << "," << j;
    }
}

TEST_F(SynthTables, window_prototype_telling_entries) {
    struct entry { int i, value; };
    for (entry e : {entry{0, 0}, {1, -1}, {6, -1}, {7, -2}, {10, -2}, {64, -213}, {100, 711}, {128, 2037},
                    {180, -9966}, {192, -6574}, {255, 74992}, {256, 75038}})
        EXPECT_EQ(zeb::window_prototype[e.i], e.value) << "entry " << e.i;
    // The prototype has 257 entries, index 256 included. The bounds are the values listed above
    // for entries 180 and 256, so these are the extremes.
    for (int i = 0; i <= 256; ++i) {
        EXPECT_GE(zeb::window_prototype[i], -9966) << i;
        EXPECT_LE(zeb::window_prototype[i], 75038) << i;
    }
}

TEST_F(SynthTables, synth_window_rows_are_duplicated_multiples_of_2_to_minus_16) {
    const double* w = zeb::synth_window;
    // With each row stored twice over, 16 consecutive entries from any start in the first copy
    // stay inside the row's 32.
    for (int k = 0; k < 17; ++k)
        for (int m = 0; m < 16; ++m) EXPECT_EQ(bits_of(w[32 * k + m]), bits_of(w[32 * k + 16 + m])) << k << "," << m;
    for (int e = 0; e < zeb::synth_window_size; ++e) {
        // Scaling by a power of two is exact here, so the comparison with trunc needs no
        // tolerance.
        const double scaled = w[e] * 65536.0;
        EXPECT_EQ(scaled, std::trunc(scaled)) << "entry " << e;
    }
    // Row 0, column 8 is coefficient 32 * 8 + 0 = 256, and -75038 / 65536 is this value.
    EXPECT_EQ(w[8], -1.144989013671875);  // coefficient 256, the largest
    EXPECT_EQ(w[24], -1.144989013671875);
    EXPECT_EQ(w[1], 29.0 / 65536);  // coefficient 32
    EXPECT_EQ(w[17], 29.0 / 65536);
    EXPECT_EQ(w[0], 0.0);  // coefficient 0
    EXPECT_EQ(w[16], 0.0);
}

// Against the text form of the standard's window: the prototype equals the P
// records, and every stored window entry is the negated published D of its index.
TEST_F(SynthTables, tables_match_the_standard_window_file) {
    const auto file = load_window_records();
    if (!file) ZEB_MISSING_TEST_DATA("synth_window.txt not found (set ZEB_MP3_TABLES)");
    for (int i = 0; i <= 256; ++i) EXPECT_EQ(zeb::window_prototype[i], file->p[i]) << "P " << i;
    for (int i = 0; i < 512; ++i) {
        const int k = i % 32, m = i / 32;
        // Index i is 32 * m + k, and rows 0 to 16 alone are stored. So i = 256 gives k = 0, m = 8,
        // while i = 17 is passed over.
        if (k > 16) continue;
        const double expect = static_cast<double>(-file->d[i]);
        EXPECT_EQ(zeb::synth_window[32 * k + m], expect) << "D " << i;
        EXPECT_EQ(zeb::synth_window[32 * k + 16 + m], expect) << "D " << i;
    }
}

TEST_F(SynthTables, a_second_create_leaves_the_tables_as_they_were) {
    // The copies must be taken before the second create, or the tables would be compared with
    // themselves.
    std::vector<double> window(zeb::synth_window, zeb::synth_window + zeb::synth_window_size);
    // 31 is 16 + 8 + 4 + 2 + 1, the factors of all five stages.
    std::vector<double> cosines(zeb::dct_cos[0], zeb::dct_cos[0] + 31);
    const zeb::synth_dsp table = zeb::synth_dsp_active;
    mp3_destroy(mp3_create(0));
    EXPECT_EQ(std::memcmp(window.data(), zeb::synth_window, 8 * window.size()), 0);
    EXPECT_EQ(std::memcmp(cosines.data(), zeb::dct_cos[0], 8 * cosines.size()), 0);
    EXPECT_EQ(table.dct32, zeb::synth_dsp_active.dct32);
    EXPECT_EQ(table.window_sum, zeb::synth_dsp_active.window_sum);
}

}  // namespace
