// SPDX-License-Identifier: MIT
// The two synthesis kernels on their own: the DCT against its formula, every
// tier's forms against the generic forms bit for bit, and neither writing
// outside its places.
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/synth_forms.h"
#include "synth/synth.h"
#include "synth/synth_tables.h"

namespace {

using namespace zeb_test;

// Calls the synthesis kernels of the runnable tiers directly and checks both the values they give
// and the memory they touch. A layout says where one or two channels lie in a history half, and
// run_dct and run_window choose the mono or two-channel kernel from it. Output buffers start full
// of the sentinel or a guard byte, so a stray write or a skipped place shows in the bits. The DCT
// forms are held to the formula within a rounding bound, and the vector tiers are held to the bits
// of the generic form, forms[0].
constexpr double eps = 0x1p-53;  // unit roundoff of double

// One channel's history halves, or both channels' (the right channel's
// synth_channel_size after the left's), and their kernels.
struct layout {
    // 1 or 2; run_dct and run_window pick the kernel by it.
    int channels;
    int half_size;  // the entries the kernels may touch
    // Entry of element (row, column) of channel ch in a half.
    int index(int row, int col, int ch) const {
        // Rows of a column are adjacent and columns lie synth_stride apart, so (3, 2, 1) is
        // synth_channel_size + 2 * synth_stride + 3.
        return zeb::synth_channel_size * ch + zeb::synth_stride * col + row;
    }
};
// The two-channel size ends with the right channel's last entry: its half starts at
// synth_channel_size and takes synth_half_size more.
constexpr layout layouts[] = {{1, zeb::synth_half_size}, {2, zeb::synth_channel_size + zeb::synth_half_size}};

// The two history halves one DCT call writes into, sentinel-filled first so that untouched entries
// can be told from written ones.
struct dct_result {
    std::vector<double> half17, half16;
    explicit dct_result(int size) : half17(size, sentinel()), half16(size, sentinel()) {}
};

// col17 in column c17 (even) of one half, col16 in column c16 of another, as
// the filter places them; right is used for two channels only.
dct_result run_dct(const zeb::synth_dsp& k, const layout& l, const double* left, const double* right, int c17,
                   int c16) {
    // Fresh halves for each call, so no entry written by an earlier form can pass for one written
    // by this form.
    dct_result r(l.half_size);
    // Both pointers name channel 0 even for two channels; the kernel itself must place the right
    // channel synth_channel_size further on.
    double* col17 = r.half17.data() + l.index(0, c17, 0);
    double* col16 = r.half16.data() + l.index(0, c16, 0);
    if (l.channels == 2) {
        k.dct32(col17, col16, left, right);
    } else {
        // The mono kernel gets no right input, so callers with one channel may pass nullptr for
        // right.
        k.dct32_mono(col17, col16, left);
    }
    return r;
}

// The output is a byte pointer because the area need not be aligned for double; offset is the ring
// offset, odd in all the tests here.
void run_window(const zeb::synth_dsp& k, const layout& l, uint8_t* out, const double* half, int offset) {
    if (l.channels == 2) {
        k.window_sum(out, half, offset);
    } else {
        k.window_mono(out, half, offset);
    }
}

class SynthKernels : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_synth_tables(); }
};

// The check works in both directions: a column entry still holding the sentinel fails, and so does
// a changed entry outside the columns.
TEST_F(SynthKernels, dct32_writes_exactly_its_two_columns_and_keeps_the_input) {
    std::mt19937 rng(11);
    double in[2][32];
    fill(in[0], 32, input_kind::random, 1.0, rng);
    fill(in[1], 32, input_kind::random, 1.0, rng);
    // in is one block of 2 * 32 doubles, so this copy covers both channels.
    const std::vector<double> before(&in[0][0], &in[0][0] + 64);
    for (const auto& form : kernel_forms()) {
        for (const layout& l : layouts) {
            // The pairs cover the first and last columns and both orders, with the 16-value column
            // after the 17-value one and, in {6, 5}, before it.
            for (auto [c17, c16] : {std::pair{0, 1}, std::pair{14, 15}, std::pair{6, 5}}) {
                const dct_result r = run_dct(form.k, l, in[0], in[1], c17, c16);
                std::vector<bool> in17(l.half_size), in16(l.half_size);
                for (int ch = 0; ch < l.channels; ++ch) {
                    for (int row = 0; row < 17; ++row) in17[l.index(row, c17, ch)] = true;
                    for (int row = 0; row < 16; ++row) in16[l.index(row, c16, ch)] = true;
                }
                // Bits are compared because the sentinel is a NaN, which is unequal even to itself
                // as a double.
                for (int e = 0; e < l.half_size; ++e) {
                    EXPECT_EQ(bits_of(r.half17[e]) != sentinel_bits, in17[e])
                        << form.name << " " << l.channels << " ch col17 entry " << e;
                    EXPECT_EQ(bits_of(r.half16[e]) != sentinel_bits, in16[e])
                        << form.name << " " << l.channels << " ch col16 entry " << e;
                }
            }
        }
        EXPECT_EQ(std::vector<double>(&in[0][0], &in[0][0] + 64), before) << form.name;
    }
}

TEST_F(SynthKernels, dct32_matches_the_dct_formula) {
    // Y[n] = sum_k S[k] cos((2k+1) n pi / 64); the 17-value column holds
    // Y[16], ..., Y[0], the 16-value column Y[16], ..., Y[31].
    const long double pi = 3.141592653589793238462643383279502884L;
    std::mt19937 rng(12);
    double worst = 0;
    for (input_kind kind : all_input_kinds) {
        for (int trial = 0; trial < 200; ++trial) {
            double s[2][32];
            fill(s[0], 32, kind, 1.0, rng);
            // The second channel stays random whatever the kind, so a kernel that mixes up the
            // channels gives values the formula does not.
            fill(s[1], 32, input_kind::random, 1.0, rng);
            long double y[2][32];
            long double mass[2] = {0, 0};
            for (int ch = 0; ch < 2; ++ch) {
                for (int n = 0; n < 32; ++n) {
                    y[ch][n] = 0;
                    // The cosine repeats every 128 steps of pi / 64, so the integer remainder
                    // changes nothing but keeps the argument below 2 pi. For k = 31, n = 31 the
                    // product 63 * 31 = 1953 becomes 33.
                    for (int k = 0; k < 32; ++k) y[ch][n] += s[ch][k] * std::cos(((2 * k + 1) * n % 128) * pi / 64);
                }
                // Sum of the input magnitudes. No cosine exceeds 1 in magnitude, so no output can
                // exceed this sum, which makes it a fair scale for the error.
                for (int k = 0; k < 32; ++k) mass[ch] += std::fabs(s[ch][k]);
            }
            for (const auto& form : kernel_forms()) {
                for (const layout& l : layouts) {
                    const dct_result r = run_dct(form.k, l, s[0], s[1], 0, 1);
                    for (int ch = 0; ch < l.channels; ++ch) {
                        // Measured below 6 eps times the input mass; a wrong factor
                        // or sign shows as an error of the order of the mass itself.
                        const double m = static_cast<double>(mass[ch]);
                        // For 32 inputs of +-1 the mass is 32 and the bound 2^-44, about 5.7e-14.
                        // For zero input it is 0, so the outputs must be exactly zero, of either
                        // sign.
                        const double tol = 16 * eps * m;
                        for (int row = 0; row <= 16; ++row) {
                            const double v = r.half17[l.index(row, 0, ch)];
                            // This column runs downwards: row 0 is Y[16] and row 16 is Y[0].
                            const double err = std::fabs(v - static_cast<double>(y[ch][16 - row]));
                            EXPECT_LE(err, tol) << form.name << " " << name_of(kind) << " " << l.channels << " ch, ch "
                                                << ch << " 17-value row " << row;
                            // Zero input has no mass, and 0 / 0 would give a NaN here.
                            if (m > 0) worst = std::max(worst, err / m);
                        }
                        for (int row = 0; row < 16; ++row) {
                            const double v = r.half16[l.index(row, 1, ch)];
                            // This column runs upwards from Y[16] to Y[31], so Y[16] is checked in
                            // both columns.
                            const double err = std::fabs(v - static_cast<double>(y[ch][16 + row]));
                            EXPECT_LE(err, tol) << form.name << " " << name_of(kind) << " " << l.channels << " ch, ch "
                                                << ch << " 16-value row " << row;
                            if (m > 0) worst = std::max(worst, err / m);
                        }
                    }
                }
            }
        }
    }
    RecordProperty("worst_error_per_input_mass", std::to_string(worst));
    std::printf("dct32 vs formula: worst error / sum|S| = %.3g (%.2f eps)\n", worst, worst / eps);
}

// Every tier's DCT gives the generic form's bits, for one and for two channels,
// across magnitudes down to subnormal and up to near overflow.
TEST_F(SynthKernels, dct32_of_every_tier_equals_generic_bit_for_bit) {
    const auto forms = kernel_forms();
    // kernel_forms lists the generic form first; with that one alone there is nothing to compare
    // it with.
    if (forms.size() < 2) GTEST_SKIP() << "no vector tier on this processor";
    std::mt19937 rng(13);
    for (input_kind kind : all_input_kinds) {
        // At 1e300 the sum of 32 inputs is at most 3.2e301, still well below the largest double,
        // about 1.8e308.
        for (double peak : {1.0, 2.0, 1e-300, 1e300}) {
            for (int trial = 0; trial < 100; ++trial) {
                double s[2][32];
                fill(s[0], 32, kind, peak, rng);
                // The right channel of the same kind every other trial.
                fill(s[1], 32, (trial & 1) ? kind : input_kind::random, peak, rng);
                // One channel's two-slot form: both slots as the single form.
                {
                    const layout& l = layouts[0];
                    // The reference for the two-slot form is two separate single-slot calls of the
                    // generic kernel, one for each input.
                    const dct_result g0 = run_dct(forms[0].k, l, s[0], nullptr, 0, 15);
                    const dct_result g1 = run_dct(forms[0].k, l, s[1], nullptr, 0, 15);
                    // Starts at the generic form, unlike the loop further down, because its
                    // two-slot kernel is separate from the single one and needs the same check.
                    for (const auto& form : forms) {
                        dct_result v(l.half_size);
                        // Room for the second slot's two columns: the 17-value column first, the
                        // 16-value column synth_stride after it.
                        std::vector<double> next(2 * zeb::synth_stride, sentinel());
                        form.k.dct32_mono_two(v.half17.data() + l.index(0, 0, 0), v.half16.data() + l.index(0, 15, 0),
                                              next.data(), s[0], s[1]);
                        // The whole half is compared, sentinels included, so a write outside the
                        // first slot's columns fails as well.
                        for (int e = 0; e < l.half_size; ++e) {
                            ASSERT_EQ(bits_of(g0.half17[e]), bits_of(v.half17[e])) << form.name << " two-slot entry " << e;
                            ASSERT_EQ(bits_of(g0.half16[e]), bits_of(v.half16[e])) << form.name << " two-slot entry " << e;
                        }
                        for (int r = 0; r < zeb::synth_stride; ++r) {
                            const double* n17 = next.data();
                            const double* n16 = next.data() + zeb::synth_stride;
                            // Rows past the column's end must still hold the sentinel: row 16 is
                            // the last written here, row 15 in the 16-value column.
                            ASSERT_EQ(bits_of(n17[r]), r < 17 ? bits_of(g1.half17[l.index(r, 0, 0)]) : sentinel_bits)
                                << form.name << " second slot row " << r;
                            ASSERT_EQ(bits_of(n16[r]), r < 16 ? bits_of(g1.half16[l.index(r, 15, 0)]) : sentinel_bits)
                                << form.name << " second slot row " << r;
                        }
                    }
                }
                for (const layout& l : layouts) {
                    const dct_result g = run_dct(forms[0].k, l, s[0], s[1], 0, 15);
                    for (size_t f = 1; f < forms.size(); ++f) {
                        const dct_result v = run_dct(forms[f].k, l, s[0], s[1], 0, 15);
                        for (int e = 0; e < l.half_size; ++e) {
                            // ASSERT ends the test at the first difference, as one wrong factor
                            // would otherwise report thousands of entries.
                            ASSERT_EQ(bits_of(g.half17[e]), bits_of(v.half17[e]))
                                << forms[f].name << " " << name_of(kind) << " " << l.channels << " ch entry " << e;
                            ASSERT_EQ(bits_of(g.half16[e]), bits_of(v.half16[e]))
                                << forms[f].name << " " << name_of(kind) << " " << l.channels << " ch entry " << e;
                        }
                    }
                }
            }
        }
    }
}

// Every tier's window sum gives the generic form's bits at every ring offset,
// writes exactly 32 samples per channel (interleaved for two) at any alignment
// of the area, and nothing around them.
TEST_F(SynthKernels, window_sum_of_every_tier_equals_generic_bit_for_bit) {
    const auto forms = kernel_forms();
    if (forms.size() < 2) GTEST_SKIP() << "no vector tier on this processor";
    std::mt19937 rng(14);
    for (input_kind kind : all_input_kinds) {
        for (double peak : {1.0, 32.0, 1e-300}) {
            for (int trial = 0; trial < 20; ++trial) {
                for (const layout& l : layouts) {
                    std::vector<double> half(l.half_size);
                    fill(half.data(), l.half_size, kind, peak, rng);
                    // The odd offsets from 1 to 15, eight in all.
                    for (int o = 1; o < 16; o += 2) {
                        std::vector<double> g(64);
                        run_window(forms[0].k, l, reinterpret_cast<uint8_t*>(g.data()), half.data(), o);
                        for (size_t f = 1; f < forms.size(); ++f) {
                            // Twenty trials take each shift from 0 to 7 at least twice.
                            const int shift = trial % 8;  // byte misalignment of the area
                            // 544 bytes: 8 guard bytes in front, up to 7 of shift and 512 of
                            // two-channel output leave at least 17 guard bytes behind.
                            std::vector<uint8_t> area(8 * 64 + 32, 0xA5);
                            run_window(forms[f].k, l, area.data() + 8 + shift, half.data(), o);
                            // 256 bytes for one channel, 512 for two. With one channel the unused
                            // second half of the area serves as guard too.
                            const size_t n = 8 * 32 * static_cast<size_t>(l.channels);
                            // memcmp reads no double from a misaligned address and tells -0 from
                            // +0, which a comparison of values would not.
                            ASSERT_EQ(std::memcmp(area.data() + 8 + shift, g.data(), n), 0)
                                << forms[f].name << " " << name_of(kind) << " " << l.channels << " ch offset " << o;
                            for (size_t i = 0; i < area.size(); ++i) {
                                if (i < 8 + size_t(shift) || i >= 8 + shift + n) {
                                    ASSERT_EQ(area[i], 0xA5) << i;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// A negative coefficient times +0 is -0, and a sum of nothing but -0 stays -0, so the sign depends
// on how the kernel adds up its products.
TEST_F(SynthKernels, window_sum_of_zero_history_is_plus_zero) {
    for (const auto& form : kernel_forms()) {
        for (const layout& l : layouts) {
            const std::vector<double> half(l.half_size, 0.0);
            for (int o = 1; o < 16; o += 2) {
                std::vector<double> out(64, sentinel());
                run_window(form.k, l, reinterpret_cast<uint8_t*>(out.data()), half.data(), o);
                // +0 has all bits clear, while -0 has the sign bit set and fails here.
                for (int i = 0; i < 32 * l.channels; ++i)
                    EXPECT_EQ(bits_of(out[i]), 0u) << form.name << " offset " << o << " value " << i;
                // With one channel the upper 32 values must be left alone; with two this loop is
                // empty.
                for (int i = 32 * l.channels; i < 64; ++i) EXPECT_EQ(bits_of(out[i]), sentinel_bits);
            }
        }
    }
}

}  // namespace
