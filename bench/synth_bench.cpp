// SPDX-License-Identifier: MIT
// Synthesis filterbank speed: each kernel in each form, and whole slots
// through the filter with each form and with the table the first create chose.
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "zeb_mp3/mp3_api.h"
#include "synth/synth.h"
#include "synth/synth_dsp.h"

namespace {

struct form {
    const char* name;
    zeb::synth_dsp k;
};

std::vector<form> forms() {
    std::vector<form> f;
    // Only the tiers this processor runs.
    const zeb::dsp_tier best = zeb::best_dsp_tier(zeb::probe_cpu());
    for (int32_t t = 0; t <= static_cast<int32_t>(best); ++t) {
        form x{zeb::dsp_tier_name(zeb::dsp_tier_at(t)), {}};
        zeb::synth_dsp_init(x.k, zeb::dsp_tier_at(t));
        f.push_back(x);
    }
    return f;
}

std::vector<double> random_values(size_t n, double peak, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-peak, peak);
    std::vector<double> v(n);
    for (double& x : v) x = uni(rng);
    return v;
}

// The DCT of one slot, state.range(0) channels (each in its own layout).
void bm_dct32(benchmark::State& state, const zeb::synth_dsp* k) {
    const std::vector<double> s = random_values(64, 1.0, 1);
    const bool stereo = state.range(0) == 2;
    std::vector<double> h0(zeb::synth_channel_size + zeb::synth_half_size), h1(h0.size());
    for (auto _ : state) {
        if (stereo) {
            k->dct32(h0.data(), h1.data() + zeb::synth_stride, s.data(), s.data() + 32);
        } else {
            k->dct32_mono(h0.data(), h1.data() + zeb::synth_stride, s.data());
        }
        benchmark::DoNotOptimize(h0.data());
        benchmark::DoNotOptimize(h1.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void bm_window_sum(benchmark::State& state, const zeb::synth_dsp* k) {
    // Aligned as in the decoder's state.
    const std::vector<double> values = random_values(zeb::synth_channel_size + zeb::synth_half_size, 4.0, 2);
    alignas(64) static double half[zeb::synth_channel_size + zeb::synth_half_size];
    std::memcpy(half, values.data(), sizeof half);
    const bool stereo = state.range(0) == 2;
    alignas(16) double out[64];
    int o = 1;
    for (auto _ : state) {
        if (stereo) {
            k->window_sum(reinterpret_cast<uint8_t*>(out), half, o);
        } else {
            k->window_mono(reinterpret_cast<uint8_t*>(out), half, o);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        o = o == 15 ? 1 : o + 2;
    }
    state.SetItemsProcessed(state.iterations());
}

// A whole slot (state.range(0) channels, 32 output samples each) as the layer
// decoders call it; `k` null means the process-wide table.
void bm_slot(benchmark::State& state, const zeb::synth_dsp* k) {
    const bool stereo = state.range(0) == 2;
    const std::vector<double> in = random_values(2 * 32 * 64, 1.0, 3);
    zeb::synth_state s;
    std::memset(&s, 0, sizeof s);
    s.synth_pos = 1;
    std::vector<uint8_t> out(8 * 64);
    size_t at = 0;
    for (auto _ : state) {
        const double* slot = in.data() + at;
        int32_t count = 0;
        if (k != nullptr) {
            zeb::synth_slot(s, slot, stereo ? slot + 32 : nullptr, out.data(), &count, *k);
        } else {
            zeb::synth_slot(s, slot, stereo ? slot + 32 : nullptr, out.data(), &count);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        at = (at + 64) % in.size();
    }
    // Items are slots: at 44100 Hz a second of audio is 1378 of them.
    state.SetItemsProcessed(state.iterations());
}

// A Layer III granule's 18 slots through one synth_slots call; items are
// slots.
void bm_granule(benchmark::State& state, const zeb::synth_dsp* k) {
    const std::vector<double> in = random_values(2 * 32 * 18, 1.0, 4);
    const bool stereo = state.range(0) == 2;
    zeb::synth_state s;
    std::memset(&s, 0, sizeof s);
    s.synth_pos = 1;
    std::vector<uint8_t> out(8 * 64 * 18);
    for (auto _ : state) {
        int32_t count = 0;
        zeb::synth_slots(s, in.data(), stereo ? in.data() + 32 * 18 : nullptr, 18, out.data(), &count, *k);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(18 * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    mp3_destroy(mp3_create(0));  // builds the tables and chooses the slots
    static const std::vector<form> all = forms();
    for (const form& f : all) {
        benchmark::RegisterBenchmark((std::string("dct32/") + f.name).c_str(), bm_dct32, &f.k)->Arg(1)->Arg(2);
        benchmark::RegisterBenchmark((std::string("window_sum/") + f.name).c_str(), bm_window_sum, &f.k)
            ->Arg(1)
            ->Arg(2);
        benchmark::RegisterBenchmark((std::string("slot/") + f.name).c_str(), bm_slot, &f.k)->Arg(1)->Arg(2);
        benchmark::RegisterBenchmark((std::string("granule/") + f.name).c_str(), bm_granule, &f.k)->Arg(1)->Arg(2);
    }
    benchmark::RegisterBenchmark("slot/dispatched", bm_slot, nullptr)->Arg(1)->Arg(2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
