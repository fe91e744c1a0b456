// The two synthesis kernels on their own: the DCT against its formula and
// across forms bit for bit, the window sum across forms within the rounding of
// its regrouping, and neither writing outside its places.
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/synth_forms.h"
#include "synth/synth_tables.h"

namespace {

using namespace zeb_test;

constexpr double eps = 0x1p-53;  // unit roundoff of double

struct dct_result {
    std::vector<double> half17 = std::vector<double>(272, sentinel());
    std::vector<double> half16 = std::vector<double>(272, sentinel());
};

// col17 in column c17 (even) of one half, col16 in column c16 of another, as
// the filter places them.
dct_result run_dct(zeb::dct32_fn f, const double* s, int c17, int c16) {
    dct_result r;
    alignas(16) double a[32], b[32];
    f(r.half17.data() + c17, r.half16.data() + c16, a, b, s);
    return r;
}

class synth_kernel_test : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_synth_tables(); }
};

TEST_F(synth_kernel_test, dct32_writes_exactly_its_two_columns_and_keeps_the_input) {
    std::mt19937 rng(11);
    alignas(16) double s[32];
    fill(s, 32, input_kind::random, 1.0, rng);
    const std::vector<double> before(s, s + 32);
    for (const auto& form : kernel_forms()) {
        for (auto [c17, c16] : {std::pair{0, 1}, std::pair{14, 15}, std::pair{6, 5}}) {
            const dct_result r = run_dct(form.k.dct32, s, c17, c16);
            for (int e = 0; e < 272; ++e) {
                const bool in17 = e % 16 == c17;
                const bool in16 = e % 16 == c16 && e < 256;
                EXPECT_EQ(bits_of(r.half17[e]) != sentinel_bits, in17) << form.name << " col17 entry " << e;
                EXPECT_EQ(bits_of(r.half16[e]) != sentinel_bits, in16) << form.name << " col16 entry " << e;
            }
        }
        EXPECT_EQ(std::vector<double>(s, s + 32), before) << form.name;
    }
}

TEST_F(synth_kernel_test, dct32_matches_the_dct_formula) {
    // Y[n] = sum_k S[k] cos((2k+1) n pi / 64); the 17-value column holds
    // Y[16], ..., Y[0], the 16-value column Y[16], ..., Y[31].
    const long double pi = 3.141592653589793238462643383279502884L;
    std::mt19937 rng(12);
    double worst = 0;
    for (input_kind kind : all_input_kinds) {
        for (int trial = 0; trial < 200; ++trial) {
            alignas(16) double s[32];
            fill(s, 32, kind, 1.0, rng);
            long double mass = 0;
            long double y[32];
            for (int n = 0; n < 32; ++n) {
                y[n] = 0;
                for (int k = 0; k < 32; ++k) y[n] += s[k] * std::cos(((2 * k + 1) * n % 128) * pi / 64);
            }
            for (int k = 0; k < 32; ++k) mass += std::fabs(s[k]);
            // Measured below 6 eps times the input mass; a wrong factor or
            // sign shows as an error of the order of the mass itself.
            const double tol = 16 * eps * static_cast<double>(mass);
            for (const auto& form : kernel_forms()) {
                const dct_result r = run_dct(form.k.dct32, s, 0, 1);
                for (int row = 0; row <= 16; ++row) {
                    const double err = std::fabs(r.half17[16 * row] - static_cast<double>(y[16 - row]));
                    EXPECT_LE(err, tol) << form.name << " " << name_of(kind) << " 17-value row " << row;
                    if (mass > 0) worst = std::max(worst, err / static_cast<double>(mass));
                }
                for (int row = 0; row < 16; ++row) {
                    const double err = std::fabs(r.half16[16 * row + 1] - static_cast<double>(y[16 + row]));
                    EXPECT_LE(err, tol) << form.name << " " << name_of(kind) << " 16-value row " << row;
                    if (mass > 0) worst = std::max(worst, err / static_cast<double>(mass));
                }
            }
        }
    }
    RecordProperty("worst_error_per_input_mass", std::to_string(worst));
    std::printf("dct32 vs formula: worst error / sum|S| = %.3g (%.2f eps)\n", worst, worst / eps);
}

#if ZEB_SYNTH_HAVE_SSE2
TEST_F(synth_kernel_test, dct32_sse2_equals_generic_bit_for_bit) {
    if (!cpu_runs_sse2()) GTEST_SKIP() << "processor without SSE2";
    std::mt19937 rng(13);
    for (input_kind kind : all_input_kinds) {
        for (double peak : {1.0, 2.0, 1e-300, 1e300}) {
            for (int trial = 0; trial < 100; ++trial) {
                alignas(16) double s[32];
                fill(s, 32, kind, peak, rng);
                const dct_result g = run_dct(zeb::dct32_generic, s, 0, 15);
                const dct_result v = run_dct(zeb::dct32_sse2, s, 0, 15);
                for (int e = 0; e < 272; ++e) {
                    ASSERT_EQ(bits_of(g.half17[e]), bits_of(v.half17[e])) << name_of(kind) << " entry " << e;
                    ASSERT_EQ(bits_of(g.half16[e]), bits_of(v.half16[e])) << name_of(kind) << " entry " << e;
                }
            }
        }
    }
}

// The grouping of the SSE2 window sum, written out in scalar double code.
// Valid only where scalar double arithmetic rounds every operation to double.
#if FLT_EVAL_METHOD == 0
void window_sum_grouped(double* out, const double* h, const double* window, int o) {
    const double* w0 = window - (16 - o);
    for (int j = 0; j < 16; ++j) {
        double p[16];
        for (int c = 0; c < 16; ++c) {
            const double x = h[16 * j + c] * window[32 * j + c];
            p[c] = (c & 1) ? -x : x;
        }
        out[2 * j] = ((((((p[0] + p[1]) + p[2]) + p[3]) + p[4]) + p[5]) + (p[6] + p[7])) +
                     (((p[8] + p[9]) + (p[10] + p[11])) + ((p[12] + p[13]) + (p[14] + p[15])));
    }
    double e[16];
    for (int t = 0; t < 16; t += 2) e[t] = h[256 + t] * window[512 + t];
    out[32] = (((((e[0] + e[2]) + e[4]) + e[6]) + e[8]) + e[10]) + (e[12] + e[14]);
    for (int j = 17; j < 32; ++j) {
        const int r = 32 - j;
        const int q = 496 + o - 32 * (j - 17);
        double x[16];
        for (int c = 0; c < 15; ++c) x[c] = h[16 * r + c] * w0[q - 1 - c];
        x[15] = h[16 * r + 15] * w0[q];
        out[2 * j] = ((((((-x[0] - x[1]) - x[2]) - x[3]) - x[4]) - x[5]) - (x[6] + x[7])) +
                     ((-(x[8] + x[9]) - (x[10] + x[11])) + (-(x[12] + x[13]) - (x[14] + x[15])));
    }
}
#endif

TEST_F(synth_kernel_test, window_sum_sse2_follows_its_grouping_and_stays_near_generic) {
    if (!cpu_runs_sse2()) GTEST_SKIP() << "processor without SSE2";
    std::mt19937 rng(14);
    double max_max_w = 0;
    for (double w : zeb::synth_window) max_max_w = std::max(max_max_w, std::fabs(w));
    double worst = 0, worst_rel = 0;
    for (input_kind kind : all_input_kinds) {
        for (double peak : {1.0, 32.0}) {
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<double> half(272);
                fill(half.data(), 272, kind, peak, rng);
                for (int o = 1; o < 16; o += 2) {
                    const double* window = zeb::synth_window + 16 - o;
                    std::vector<double> g(64, sentinel()), v(64, sentinel());
                    zeb::window_sum_generic(g.data(), half.data(), window, o);
                    zeb::window_sum_sse2(v.data(), half.data(), window, o);
#if FLT_EVAL_METHOD == 0
                    std::vector<double> model(64, sentinel());
                    window_sum_grouped(model.data(), half.data(), window, o);
#endif
                    for (int j = 0; j < 32; ++j) {
                        ASSERT_EQ(bits_of(g[2 * j + 1]), sentinel_bits) << "generic wrote out[" << 2 * j + 1 << "]";
                        ASSERT_EQ(bits_of(v[2 * j + 1]), sentinel_bits) << "sse2 wrote out[" << 2 * j + 1 << "]";
#if FLT_EVAL_METHOD == 0
                        ASSERT_EQ(bits_of(v[2 * j]), bits_of(model[2 * j]))
                            << name_of(kind) << " offset " << o << " sample " << j;
#endif
                        // Each form is within 15 eps of the exact sum of its 16
                        // products, so the two are within 30 eps of each other,
                        // times the products' mass (bounded via the row's history).
                        const int row = j <= 16 ? j : 32 - j;
                        double mass = 0;
                        for (int c = 0; c < 16; ++c) mass += std::fabs(half[16 * row + c]);
                        const double diff = std::fabs(g[2 * j] - v[2 * j]);
                        ASSERT_LE(diff, 30 * eps * mass * max_max_w)
                            << name_of(kind) << " offset " << o << " sample " << j;
                        worst = std::max(worst, diff);
                        if (std::fabs(g[2 * j]) >= 0.5) worst_rel = std::max(worst_rel, diff / std::fabs(g[2 * j]));
                    }
                }
            }
        }
    }
    std::printf("window_sum sse2 vs generic: largest difference %.3g, largest relative (|y| >= 0.5) %.3g\n", worst,
                worst_rel);
}
#endif

TEST_F(synth_kernel_test, window_sum_of_zero_history_is_plus_zero) {
    const std::vector<double> half(272, 0.0);
    for (const auto& form : kernel_forms()) {
        for (int o = 1; o < 16; o += 2) {
            std::vector<double> out(64, sentinel());
            form.k.window_sum(out.data(), half.data(), zeb::synth_window + 16 - o, o);
            for (int j = 0; j < 32; ++j) EXPECT_EQ(bits_of(out[2 * j]), 0u) << form.name << " offset " << o << " sample " << j;
        }
    }
}

}  // namespace
