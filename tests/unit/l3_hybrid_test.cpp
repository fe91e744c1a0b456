// SPDX-License-Identifier: MIT
// Antialias and hybrid filterbank against the direct formulas, plus the
// behaviours the conformance streams cannot isolate.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "api/decoder.h"
#include "layer3/l3_antialias.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_types.h"
#include "zeb_mp3/mp3_api.h"
#include "layer3/l3_dsp.h"
#include "reference/l3_hybrid_reference.h"
#include "support/tiers.h"

namespace {

// Inputs are in [-1, 1]; the fast factorisations differ from the direct sums
// only in rounding, measured at most 5e-14 (the folded window entries reach 8.5).
constexpr double tolerance = 1e-12;

// SetUp's mp3_create also builds the process-wide tables, so tests that read the windows or call a
// transform directly need this fixture even if they never touch d. GoogleTest makes a new fixture
// object for each test, so rng restarts from the same seed and a failing test draws the same
// values when run alone.
struct L3Hybrid : ::testing::Test {
    mp3_decoder* d = nullptr;
    std::mt19937 rng{20240601};
    void SetUp() override { d = mp3_create(0); }
    void TearDown() override { mp3_destroy(d); }
    double uniform() { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng); }
    std::vector<double> random_values(size_t n) {
        std::vector<double> v(n);
        for (double& x : v) x = uniform();
        return v;
    }
};

// Fields not set here stay zero from the value-initialisation. mixed_long gives the number of long
// subbands at the bottom of a mixed block; 2 is the default, and the tests pass 4 for the 8 kHz
// layout.
zeb::granule_info granule(int block_type, int mixed, int active, int mixed_long = 2) {
    zeb::granule_info gi{};
    gi.block_type = block_type;
    gi.mixed_block_flag = mixed;
    gi.active_subbands = active;
    gi.mixed_long_subbands = mixed_long;
    return gi;
}

using L3HybridTables = L3Hybrid;

// Expected values are written out as numbers, so an error shared by the table builder and the
// reference code would still show here.
TEST_F(L3HybridTables, telling_values) {
    // The pairs satisfy cs * cs + ca * ca = 1: for index 0, 0.8574929 squared is 0.7353 and
    // 0.5144958 squared is 0.2647. Index 7 is almost the identity.
    EXPECT_NEAR(zeb::antialias_cs[0], 0.8574929, 1e-7);
    EXPECT_NEAR(zeb::antialias_cs[7], 0.9999932, 1e-7);
    EXPECT_NEAR(zeb::antialias_ca[0], -0.5144958, 1e-7);
    EXPECT_NEAR(zeb::antialias_ca[7], -0.0037000, 1e-7);
    // Row 0 is sin(pi (2i + 1) / 72) divided by 2 cos(pi (2i + 19) / 72). For i = 0 that is
    // 0.043619 / (2 * 0.675590) = 0.032282.
    EXPECT_NEAR(zeb::imdct_window[0][0], 0.032282, 1e-6);
    // Large around the middle, where the folded-in divisor cos(pi (2i + 19) / 72) is small.
    EXPECT_NEAR(zeb::imdct_window[0][7], 2.331951, 1e-6);
    EXPECT_NEAR(zeb::imdct_window[0][8], 7.744151, 1e-6);
    // The divisor's cosine passes pi / 2 between i = 8 and i = 9, hence the jump from 7.74 to
    // -8.45 and the negative entries after it.
    EXPECT_NEAR(zeb::imdct_window[0][9], -8.451257, 1e-6);
    EXPECT_NEAR(zeb::imdct_window[0][10], -3.039058, 1e-6);
    EXPECT_NEAR(zeb::imdct_window[0][35], -0.029581, 1e-6);
    // The short window has the same shape with 12 entries: sin(pi (2i + 1) / 24) over 2 cos(pi (2i
    // + 7) / 24). At i = 1 sine and cosine are both 0.382683, which gives 0.5.
    const double row2[12] = {0.107206, 0.5,       2.331951,  -3.039058, -1.207107, -0.814313,
                             -0.624844, -0.5, -0.4001, -0.307007, -0.207107, -0.082262};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(zeb::imdct_window[2][i], row2[i], 1e-4) << i;
    // A short window has 12 entries, so the rest of its 36-entry row must be exact zeros, in the
    // odd-subband table too.
    for (int i = 12; i < 36; ++i) {
        EXPECT_EQ(zeb::imdct_window[2][i], 0.0);
        EXPECT_EQ(zeb::imdct_window_odd[2][i], 0.0);
    }
    // Exactly zero where the window is zero.
    for (int i = 30; i < 36; ++i) EXPECT_EQ(zeb::imdct_window[1][i], 0.0);
    // Block type 3 mirrors type 1: its zeros lie at the start of the window instead of the end.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(zeb::imdct_window[3][i], 0.0);
    // The scale factors are 1 / (2 cos(pi (2k + 1) / 36)) for the 36-point transform and 1 / (2
    // cos(pi (2k + 1) / 12)) for the 12-point one. For k = 8 the first gives 0.5 / 0.0871557 =
    // 5.7368566.
    EXPECT_NEAR(zeb::imdct36_scale[0], 0.5019099, 1e-7);
    EXPECT_NEAR(zeb::imdct36_scale[8], 5.7368566, 1e-7);
    EXPECT_NEAR(zeb::imdct12_scale[0], 0.5176381, 1e-7);
    EXPECT_NEAR(zeb::imdct12_scale[1], 0.7071068, 1e-7);
    EXPECT_NEAR(zeb::imdct12_scale[2], 1.9318517, 1e-7);
}

using L3HybridReference = L3Hybrid;

// The tables of the vector tiers this processor runs, named.
struct l3_form {
    const char* name;
    zeb::l3_dsp k;
};
// The generic tier is left out because it is the baseline the others are compared with. The result
// is empty on a processor with no vector tier, and callers then skip instead of passing without a
// check.
std::vector<l3_form> vector_forms() {
    std::vector<l3_form> forms;
    for (zeb::dsp_tier t : zeb_test::runnable_tiers()) {
        if (t == zeb::dsp_tier::generic) continue;
        l3_form f{zeb::dsp_tier_name(t), {}};
        zeb::l3_dsp_init(f.k, t);
        forms.push_back(f);
    }
    return forms;
}

// The vector forms of the butterflies give the generic form's bits for every
// boundary count and touch nothing else.
TEST_F(L3HybridReference, antialias_vector_forms_equal_generic_bit_for_bit) {
    const std::vector<l3_form> forms = vector_forms();
    if (forms.empty()) GTEST_SKIP() << "no vector tier on this processor";
    for (const l3_form& f : forms) {
        // 32 subbands have 31 boundaries between them; 0 must leave the block as it is.
        for (int32_t boundaries = 0; boundaries <= 31; ++boundaries) {
            for (double peak : {1.0, 1e-300, 1e300}) {
                // Both forms work in place, so each gets its own copy of the same scaled input.
                std::vector<double> g = random_values(576);
                for (double& x : g) x *= peak;
                std::vector<double> v = g;
                zeb::antialias_boundaries(g.data(), boundaries);
                f.k.antialias(v.data(), boundaries);
                // Comparing bytes is stricter than ==, as it tells -0.0 from +0.0. It covers all
                // 576 lines, so a write above the last requested boundary also fails.
                ASSERT_EQ(std::memcmp(g.data(), v.data(), 8 * 576), 0) << f.name << ' ' << boundaries << " boundaries";
            }
        }
    }
}

// The two-, four- and eight-subband forms of every tier the processor has,
// one group or two, give the bits of the generic pairs for every window row,
// over magnitudes from subnormal to large, signed zeros and all-+0 lines,
// and write only their subbands' places of the time slots and of the overlap.
TEST_F(L3HybridReference, imdct36_vector_forms_equal_generic_bit_for_bit) {
    const std::vector<l3_form> forms = vector_forms();
    if (forms.empty()) GTEST_SKIP() << "no vector tier on this processor";
    for (const l3_form& f : forms) {
        const struct {
            int subbands;
            zeb::imdct36_lanes_fn form;
        } widths[] = {{2, f.k.imdct36_pair}, {4, f.k.imdct36_quad}, {8, f.k.imdct36_oct}};
        for (const auto& w : widths) {
            // A tier need not supply all three widths; a null entry means it has no form of that
            // width.
            if (w.form == nullptr) continue;
            for (int groups : {1, 2}) {
                const int n = w.subbands * groups;
                // With four subbands and two groups n is 8 and first is 8, so places 8 to 15 are
                // used; eight subbands and two groups start at 0. n is even, so first is even and
                // the pairs keep their even-then-odd order.
                const int first = 16 - n;  // the subbands' place, ending at 15
                // Block type 2 is missing because short blocks go through imdct12.
                for (int bt : {0, 1, 3}) {
                    for (double peak : {1.0, 1e-300, 1e150}) {
                        for (int trial = 0; trial < 50; ++trial) {
                            std::vector<double> lines = random_values(size_t(18 * n)), prev = random_values(576);
                            for (double& x : lines) x *= peak;
                            for (double& x : prev) x *= peak;
                            // The first six trials place zeros on purpose, the rest stay random.
                            // Signs matter: -0.0 + 0.0 is +0.0 but -0.0 + -0.0 is -0.0, so a
                            // shortcut that copies the overlap for zero lines instead of adding
                            // can differ in the sign bit.
                            if (trial == 0) std::fill(lines.begin(), lines.end(), -0.0);
                            if (trial == 1) std::fill(prev.begin(), prev.end(), -0.0);
                            if (trial == 2) std::fill(lines.begin() + 9 * n, lines.end(), 0.0);
                            if (trial == 3 || trial == 4) std::fill(lines.begin(), lines.end(), 0.0);
                            if (trial == 4) std::fill(prev.begin(), prev.end(), -0.0);
                            // Zeroes all groups but the first. With one group the start equals the
                            // end and nothing changes.
                            if (trial == 5) std::fill(lines.begin() + 18 * w.subbands, lines.end(), 0.0);
                            // The overlap is updated in place: the old values are read from it and
                            // the new ones written back, so each side starts from its own copy of
                            // prev.
                            std::vector<double> next_g = prev, next_v = prev;
                            // 99.0 marks places that must not be written; the comparison of the
                            // whole arrays below then catches a stray write by the vector form.
                            std::vector<double> col_g(576, 99.0), col_v(576, 99.0);
                            std::vector<double> in_g = lines, in_v = lines;
                            for (int j = 0; j < n; j += 2) {
                                // Lines are stored subband after subband, 18 each, while output
                                // and overlap are stored by time slot, 32 subbands each. Moving on
                                // by j subbands is therefore 18 * j in the input but only j in the
                                // other two.
                                zeb::imdct36_pair(in_g.data() + 18 * j, next_g.data() + first + j, bt,
                                                  col_g.data() + first + j);
                            }
                            w.form(in_v.data(), next_v.data() + first, bt, col_v.data() + first, groups);
                            ASSERT_EQ(std::memcmp(next_g.data(), next_v.data(), 8 * 576), 0)
                                << f.name << ' ' << n << " subbands, bt " << bt << " trial " << trial;
                            ASSERT_EQ(std::memcmp(col_g.data(), col_v.data(), 8 * 576), 0)
                                << f.name << ' ' << n << " subbands, bt " << bt << " trial " << trial;
                        }
                    }
                }
            }
        }
    }
}

// The direct form yields 36 windowed samples. The first 18 are added to the old overlap and go
// out; the last 18 become the new overlap. The data stands for subband 0, so its entries lie 32
// apart.
TEST_F(L3HybridReference, imdct36_matches_direct_form) {
    for (int bt : {0, 1, 3}) {
        for (bool odd : {false, true}) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<double> lines = random_values(18), prev = random_values(576);
                std::vector<double> next = prev, column(576, 99.0);
                double z[36];
                zeb_ref::imdct36_windowed(lines.data(), bt, odd, z);
                std::vector<double> scratch = lines;
                // The choice of window table alone makes the subband even or odd; the odd rows
                // carry the sign change of every second sample.
                zeb::imdct36(scratch.data(), next.data(), odd ? zeb::imdct_window_odd[bt] : zeb::imdct_window[bt],
                             column.data());
                for (int t = 0; t < 18; ++t) {
                    ASSERT_NEAR(column[32 * t], prev[32 * t] + z[t], tolerance) << "bt " << bt << " t " << t;
                    ASSERT_NEAR(next[32 * t], z[18 + t], tolerance) << "bt " << bt << " t " << t;
                }
                // Only the subband's own entries are written.
                for (size_t i = 0; i < column.size(); ++i) {
                    if (i % 32 != 0) {
                        ASSERT_EQ(column[i], 99.0);
                        ASSERT_EQ(next[i], prev[i]);
                    }
                }
            }
        }
    }
}

TEST_F(L3HybridReference, imdct12_matches_direct_form) {
    for (bool odd : {false, true}) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<double> lines = random_values(18), prev = random_values(576);
            std::vector<double> next = prev, column(576, 99.0);
            double r[36];
            zeb_ref::imdct12_frame(lines.data(), odd, r);
            zeb::imdct12(lines.data(), next.data(), odd ? zeb::imdct_window_odd[2] : zeb::imdct_window[2],
                         column.data());
            for (int t = 0; t < 18; ++t) {
                ASSERT_NEAR(column[32 * t], prev[32 * t] + r[t], tolerance) << t;
                ASSERT_NEAR(next[32 * t], r[18 + t], tolerance) << t;
            }
            // The three short windows cover samples 6..17, 12..23 and 18..29 of the 36. Samples
            // 0..5 and 30..35 are thus exactly zero: the first six slots repeat the old overlap
            // and the last six of the new overlap are cleared, with no rounding allowed.
            for (int t = 0; t < 6; ++t) EXPECT_EQ(column[32 * t], prev[32 * t]);
            for (int t = 12; t < 18; ++t) EXPECT_EQ(next[32 * t], 0.0);
            for (size_t i = 0; i < next.size(); ++i) {
                if (i % 32 != 0) {
                    ASSERT_EQ(next[i], prev[i]);
                }
            }
        }
    }
}

// A whole granule per block kind, twice in a row, against the direct form with
// the overlap carried by the reference itself.
TEST_F(L3HybridReference, hybrid_synthesis_matches_direct_form_across_granules) {
    struct kind {
        int block_type, mixed, mixed_long, active;
    };
    const kind kinds[] = {{0, 0, 0, 32}, {1, 0, 0, 17}, {3, 0, 0, 5},  {2, 0, 0, 32}, {2, 0, 0, 9},
                          {2, 1, 2, 32}, {2, 1, 2, 2},  {2, 1, 4, 12}, {1, 1, 2, 32}, {3, 1, 2, 7}};
    for (const kind& k : kinds) {
        // A new decoder for each kind makes the overlap start at zero, as ref_prev does.
        mp3_decoder* dec = mp3_create(0);
        std::vector<double> ref_prev(576, 0.0), ref_next(576), ref_out(576);
        // The first granule meets an empty overlap; the later ones show whether it was carried
        // over correctly.
        for (int gr = 0; gr < 3; ++gr) {
            std::vector<double> block(576, 0.0);
            // Lines from 18 * active up stay zero, as the reference is not told the active count
            // and transforms what it is given.
            for (int i = 0; i < 18 * k.active; ++i) block[size_t(i)] = uniform();
            const zeb::granule_info gi = granule(k.block_type, k.mixed, k.active, k.mixed_long);
            // The reference takes the number of long subbands directly, with 0 for a block that is
            // not mixed.
            zeb_ref::hybrid(block.data(), k.block_type, k.mixed ? k.mixed_long : 0, ref_prev.data(), ref_out.data(),
                            ref_next.data());
            std::vector<double> out(576);
            zeb::hybrid_synthesis(dec->layer3.overlap[0], block.data(), out.data(), gi);
            for (int i = 0; i < 576; ++i) {
                ASSERT_NEAR(out[size_t(i)], ref_out[size_t(i)], tolerance)
                    << "block type " << k.block_type << " mixed " << k.mixed << " granule " << gr << " at " << i;
            }
            for (double v : dec->layer3.overlap[1].values) ASSERT_EQ(v, 0.0);  // the other channel is untouched
            // The reference continues from its own overlap, not the decoder's, so an error in the
            // stored overlap appears in the next granule's output.
            ref_prev = ref_next;
        }
        mp3_destroy(dec);
    }
}

// The overlap must be zero beforehand, or the old values added to the output would break the
// relation. The same sign rule fits the new overlap because its entry t is sample 18 + t, which
// has the parity of t.
TEST_F(L3Hybrid, odd_subband_is_even_subband_with_odd_samples_negated) {
    for (int bt : {0, 1, 2, 3}) {
        mp3_decoder* dec = mp3_create(0);
        std::vector<double> block(576, 0.0);
        const std::vector<double> lines = random_values(18);
        std::copy(lines.begin(), lines.end(), block.begin() + 18 * 4);  // subband 4
        std::copy(lines.begin(), lines.end(), block.begin() + 18 * 7);  // subband 7
        std::vector<double> out(576);
        zeb::hybrid_synthesis(dec->layer3.overlap[1], block.data(), out.data(), granule(bt, 0, 8));
        const double* next = dec->layer3.overlap[1].values;
        for (int t = 0; t < 18; ++t) {
            const double sign = (t & 1) ? -1.0 : 1.0;
            // Exact equality is meant, as a sign change does not round. == also accepts -0.0 for
            // 0.0, which the zero parts of the windows need.
            EXPECT_EQ(out[32 * t + 7], sign * out[32 * t + 4]) << "bt " << bt << " t " << t;
            EXPECT_EQ(next[32 * t + 7], sign * next[32 * t + 4]) << "bt " << bt << " t " << t;
        }
        mp3_destroy(dec);
    }
}

// Zeros in, zeros out; subbands from active_subbands on (rounded up to even)
// output the previous overlap and clear it.
TEST_F(L3Hybrid, untransformed_subbands_pass_the_overlap_through) {
    // out starts at 1.0 so that a slot left unwritten is noticed.
    std::vector<double> zero(576, 0.0), out(576, 1.0);
    zeb::hybrid_synthesis(d->layer3.overlap[0], zero.data(), out.data(), granule(0, 0, 1));
    for (double v : out) EXPECT_EQ(v, 0.0);

    // A long granule with values everywhere leaves overlap in every subband.
    std::vector<double> full = random_values(576);
    zeb::hybrid_synthesis(d->layer3.overlap[0], full.data(), out.data(), granule(0, 0, 32));
    // Copied now because the next call overwrites the overlap in place.
    const std::vector<double> carried(d->layer3.overlap[0].values, d->layer3.overlap[0].values + 576);

    // active_subbands 5 transforms 0..5; 6..31 pass the carried overlap through.
    std::vector<double> block(576, 0.0);
    // Subband 5 gets no lines but is still transformed, as the partner of subband 4; the checks
    // therefore begin at 6.
    for (int i = 0; i < 18 * 5; ++i) block[size_t(i)] = uniform();
    zeb::hybrid_synthesis(d->layer3.overlap[0], block.data(), out.data(), granule(0, 0, 5));
    for (int sb = 6; sb < 32; ++sb) {
        for (int t = 0; t < 18; ++t) {
            EXPECT_EQ(out[size_t(32 * t + sb)], carried[size_t(32 * t + sb)]);
            EXPECT_EQ(d->layer3.overlap[0].values[32 * t + sb], 0.0);
        }
    }
    // Guards against clearing too much: slot 3 of subband 4, which was transformed, must hold new
    // overlap.
    EXPECT_NE(d->layer3.overlap[0].values[32 * 3 + 4], 0.0);
}

TEST_F(L3Hybrid, antialias_matches_butterfly_formula) {
    struct kind {
        int block_type, mixed, mixed_long, active, boundaries;
    };
    // boundaries is the expected count: active - 1 for long blocks, so 7 active subbands give 6,
    // and mixed_long - 1 for mixed short blocks. The mixed flag has no effect unless the block
    // type is 2: type 3 with 9 active gives 8, not 1.
    const kind kinds[] = {
        {0, 0, 2, 32, 31}, {0, 0, 2, 1, 0}, {1, 0, 2, 7, 6}, {3, 1, 2, 9, 8},  // long, also with the mixed flag
        {2, 0, 2, 32, 0},                                                 // pure short: none
        {2, 1, 2, 32, 1},                                                 // mixed: inside the long part only
        {2, 1, 4, 32, 3},                                                 // mixed at 8 kHz: subbands 0..3 long
    };
    for (const kind& k : kinds) {
        // All 576 lines are filled, even above the active subbands, so a butterfly at one boundary
        // too many changes values and is caught.
        const std::vector<double> block = random_values(576);
        std::vector<double> ours = block, ref = block;
        zeb::antialias(ours.data(), granule(k.block_type, k.mixed, k.active, k.mixed_long));
        zeb_ref::antialias(ref.data(), k.boundaries);
        for (int i = 0; i < 576; ++i) {
            ASSERT_NEAR(ours[size_t(i)], ref[size_t(i)], 1e-15) << "block type " << k.block_type << " at " << i;
        }
    }
}

}  // namespace
