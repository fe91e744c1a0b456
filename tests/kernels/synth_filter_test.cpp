// SPDX-License-Identifier: MIT
// The whole filterbank, slot by slot, against the standard's direct form, and
// its state, output layout and count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "api/decoder.h"
#include "kernels/synth_forms.h"
#include "reference/synth_direct.h"
#include "synth/synth.h"
#include "support/test_data.h"

namespace {

using namespace zeb_test;

// Feeds zeb::synth_slot 32 subband samples per channel at a time and checks the doubles it writes.
// Output depends on earlier slots, so each run begins with a fresh state and keeps it for the
// whole sequence. Accuracy is judged against direct_synth within a tolerance, while silence,
// placement and alignment are compared bit by bit. Most checks repeat for each kernel form, in
// mono and stereo.
zeb::synth_state fresh_state() {
    zeb::synth_state s;
    std::memset(&s, 0, sizeof s);
    s.synth_pos = 1;  // as mp3_create leaves it
    return s;
}

// One slot for `channels` channels as the layer decoders run it; returns
// the interleaved output and checks the count moved by exactly 32 per channel.
std::vector<double> run_slot(zeb::synth_state& s, const zeb::synth_dsp& k, const double (*in)[32], int channels) {
    std::vector<double> out(32 * channels, sentinel());
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    int32_t count = 0;
    zeb::synth_slot(s, in[0], channels == 2 ? in[1] : nullptr, bytes, &count, k);
    EXPECT_EQ(count, 32 * channels);
    return out;
}

class SynthFilter : public testing::Test {
protected:
    // The tables must exist before the first slot is run; building them once per suite is enough
    // for the tests here.
    static void SetUpTestSuite() { ensure_synth_tables(); }
};

// Uniform inputs in -1..1 and random +-1 inputs (outputs up to about +-25),
// 400 consecutive slots, so the ring wraps 25 times.
TEST_F(SynthFilter, both_forms_match_the_direct_form) {
    const auto window = load_window_records();
    if (!window) ZEB_MISSING_TEST_DATA("synth_window.txt not found (set ZEB_MP3_TABLES)");
    for (const auto& form : kernel_forms()) {
        for (int channels : {1, 2}) {
            for (input_kind kind : {input_kind::random, input_kind::full_scale}) {
                // The seed depends on the channel count alone, so every kernel form receives
                // identical input and their printed errors can be compared.
                std::mt19937 rng(100 + channels);
                zeb::synth_state s = fresh_state();
                // Each channel has its own reference, because a direct_synth carries that
                // channel's history. They are created together with s and must advance in step
                // with it.
                std::vector<direct_synth> ref(channels, direct_synth(window->d));
                double max_err = 0, peak = 0;
                for (int slot = 0; slot < 400; ++slot) {
                    double in[2][32];
                    for (int ch = 0; ch < channels; ++ch) fill(in[ch], 32, kind, 1.0, rng);
                    const std::vector<double> out = run_slot(s, form.k, in, channels);
                    for (int ch = 0; ch < channels; ++ch) {
                        double expect[32];
                        ref[ch].slot(in[ch], expect);
                        for (int j = 0; j < 32; ++j) {
                            max_err = std::max(max_err, std::fabs(out[channels * j + ch] - expect[j]));
                            peak = std::max(peak, std::fabs(expect[j]));
                        }
                    }
                }
                // The bound grows with the signal: a peak of 25 gives 2.5e-13, which is also the
                // floor for quieter output, and a peak of 30 would give 3e-13.
                const double tol = std::max(2.5e-13, 1e-14 * peak);
                EXPECT_LE(max_err, tol) << form.name << " " << channels << " ch " << name_of(kind);
                std::printf("direct form, %-7s %d ch %-10s: max error %.3g, peak output %.3g\n", form.name.c_str(),
                            channels, name_of(kind), max_err, peak);
            }
        }
    }
}

TEST_F(SynthFilter, silence_is_plus_zero_from_the_start_and_after_sixteen_slots) {
    for (const auto& form : kernel_forms()) {
        for (int channels : {1, 2}) {
            zeb::synth_state s = fresh_state();
            const double zero[2][32] = {};
            // Comparing bits rather than values matters here: -0.0 equals 0.0 but has its sign bit
            // set, and would fail.
            for (int slot = 0; slot < 20; ++slot)
                for (double v : run_slot(s, form.k, zero, channels)) ASSERT_EQ(bits_of(v), 0u) << form.name;

            std::mt19937 rng(7);
            double loud[2][32];
            for (int slot = 0; slot < 20; ++slot) {
                fill(loud[0], 32, input_kind::full_scale, 1.0, rng);
                fill(loud[1], 32, input_kind::random, 1.0, rng);
                run_slot(s, form.k, loud, channels);
            }
            std::vector<double> out;
            // The ring holds 16 slots, so the last loud one is overwritten only by the 16th silent
            // slot. Each pass replaces out, which leaves just that final slot to be checked; the
            // earlier ones may still carry the tail of the loud input.
            for (int slot = 0; slot < 16; ++slot) out = run_slot(s, form.k, zero, channels);
            for (double v : out) EXPECT_EQ(bits_of(v), 0u) << form.name << " " << channels << " ch, 16th silent slot";
        }
    }
}

// A stream that switches between one and two channels (runs of 1 to 20 slots,
// so some outlast the ring, decoded as one synth_slots call each): the left
// channel's history moves between the two layouts and its samples stay those
// of a one-channel run of the same input slot by slot, bit for bit; every
// tier gives the generic form's bits for both channels.
TEST_F(SynthFilter, channel_switches_and_runs_of_slots_keep_the_left_channel_exact) {
    constexpr int slots = 240;
    std::mt19937 rng(5);
    std::vector<double> input(64 * slots);
    fill(input.data(), 64 * slots, input_kind::random, 1.0, rng);
    std::vector<std::pair<int, int>> runs;  // (channels, slots)
    for (int at = 0, ch = 1; at < slots; ch = 3 - ch) {
        const int n = std::min(slots - at, 1 + static_cast<int>(rng() % 20));
        runs.emplace_back(ch, n);
        at += n;
    }
    std::vector<double> generic;
    for (const auto& form : kernel_forms()) {
        zeb::synth_state alone = fresh_state();
        zeb::synth_state mixed = fresh_state();
        std::vector<double> all(64 * slots, sentinel());
        int32_t count = 0;
        int slot = 0;
        for (auto [channels, n] : runs) {
            // Left slots at input + 64 t, right ones at input + 64 t + 32:
            // one channel's runs read a copy with its slots side by side.
            std::vector<double> left(32 * n), right(32 * n);
            for (int t = 0; t < n; ++t) {
                std::memcpy(&left[32 * t], &input[64 * (slot + t)], 32 * sizeof(double));
                std::memcpy(&right[32 * t], &input[64 * (slot + t) + 32], 32 * sizeof(double));
            }
            const int32_t first = count;
            zeb::synth_slots(mixed, left.data(), channels == 2 ? right.data() : nullptr, n,
                             reinterpret_cast<uint8_t*>(all.data()), &count, form.k);
            ASSERT_EQ(count, first + 32 * channels * n);
            for (int t = 0; t < n; ++t) {
                double in[2][32];
                std::memcpy(in, &input[64 * (slot + t)], sizeof in);
                const std::vector<double> one = run_slot(alone, form.k, in, 1);
                for (int j = 0; j < 32; ++j) {
                    ASSERT_EQ(bits_of(all[first + channels * (32 * t + j)]), bits_of(one[j]))
                        << form.name << " slot " << slot + t << " " << j;
                }
            }
            slot += n;
        }
        all.resize(count);
        if (generic.empty()) {
            generic = all;
        } else {
            ASSERT_EQ(all.size(), generic.size());
            EXPECT_EQ(std::memcmp(all.data(), generic.data(), 8 * all.size()), 0) << form.name;
        }
    }
}

TEST_F(SynthFilter, ring_position_runs_down_from_one_once_per_slot) {
    mp3_decoder* d = mp3_create(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->synth.synth_pos, 1);
    // The window sums' vectors never straddle a cache line.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d->synth.synth_history) % 64, 0u);
    const double in[2][32] = {};
    std::vector<double> out(64);
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    for (int slot = 1; slot <= 17; ++slot) {
        int32_t count = 0;
        zeb::synth_slot(d->synth, in[0], nullptr, bytes, &count);
        EXPECT_EQ(d->synth.synth_pos, (17 - slot) % 16) << "after slot " << slot;  // 0, 15, ..., 1, 0
    }
    int32_t count = 0;
    zeb::synth_slot(d->synth, in[0], in[1], bytes, &count);
    EXPECT_EQ(d->synth.synth_pos, 15);  // both channels of a slot share one position
    mp3_destroy(d);
}

// A slot written at count c fills exactly its places: channel 0 at even and
// channel 1 at odd indices from c, or 32 places for mono; the area around stays.
TEST_F(SynthFilter, output_lands_at_the_count_and_nowhere_else) {
    std::mt19937 rng(3);
    double in[2][32];
    fill(in[0], 32, input_kind::random, 1.0, rng);
    fill(in[1], 32, input_kind::random, 1.0, rng);
    for (const auto& form : kernel_forms()) {
        for (int channels : {1, 2}) {
            // Two equal states get the same input: t writes at count 0 to give the expected
            // samples, s writes at count 6.
            zeb::synth_state s = fresh_state();
            zeb::synth_state t = fresh_state();
            const std::vector<double> expect = run_slot(t, form.k, in, channels);
            constexpr int32_t c = 6;
            // Six guard places stand on either side of a full stereo slot. Stereo fills 6 to 69 of
            // the 76 places; mono fills 6 to 37, and all the rest must keep the sentinel.
            std::vector<double> area(c + 64 + 6, sentinel());
            auto* bytes = reinterpret_cast<uint8_t*>(area.data());
            int32_t count = c;
            zeb::synth_slot(s, in[0], channels == 2 ? in[1] : nullptr, bytes, &count, form.k);
            EXPECT_EQ(count, c + 32 * channels);
            for (int i = 0; i < static_cast<int>(area.size()); ++i) {
                const bool inside = i >= c && i < c + 32 * channels;
                if (inside)
                    EXPECT_EQ(bits_of(area[i]), bits_of(expect[i - c])) << form.name << " " << channels << " ch, " << i;
                else
                    EXPECT_EQ(bits_of(area[i]), sentinel_bits) << form.name << " " << channels << " ch, " << i;
            }
        }
    }
}

// The host's area need not be 8-byte aligned: same bytes at every misalignment.
TEST_F(SynthFilter, unaligned_output_area_gets_the_same_samples) {
    std::mt19937 rng(4);
    double in[2][32];
    fill(in[0], 32, input_kind::random, 1.0, rng);
    fill(in[1], 32, input_kind::random, 1.0, rng);
    for (int channels : {1, 2}) {
        zeb::synth_state ref_state = fresh_state();
        const std::vector<double> expect = run_slot(ref_state, zeb::synth_dsp_active, in, channels);
        for (int shift = 1; shift < 8; ++shift) {
            zeb::synth_state s = fresh_state();
            std::vector<uint8_t> area(8 * 64 + 16, 0xA5);
            int32_t count = 0;
            zeb::synth_slot(s, in[0], channels == 2 ? in[1] : nullptr, area.data() + shift, &count);
            EXPECT_EQ(std::memcmp(area.data() + shift, expect.data(), 8 * expect.size()), 0)
                << channels << " ch, shift " << shift;
            EXPECT_EQ(area[shift - 1], 0xA5);
            EXPECT_EQ(area[shift + 8 * expect.size()], 0xA5);
        }
    }
}

}  // namespace
