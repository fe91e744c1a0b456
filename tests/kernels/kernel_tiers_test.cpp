// SPDX-License-Identifier: MIT
// The processor probe against what the system reports, and the choice of the
// kernel tier and of every stage's table from it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "layer3/l3_dsp.h"
#include "zeb_mp3/mp3_api.h"
#include "support/tiers.h"
#include "synth/synth_dsp.h"

namespace {

// The tier list is ordered so that each tier needs every feature of the
// tiers below it: the best tier of a word is the longest prefix it covers.
TEST(KernelTiers, the_best_tier_is_the_highest_whose_features_are_all_there) {
    EXPECT_EQ(zeb::best_dsp_tier(0), zeb::dsp_tier::generic);
    EXPECT_EQ(zeb::best_dsp_tier(~0u), zeb::dsp_tier_at(zeb::dsp_tier_count - 1));
    uint32_t below = 0;
    for (int32_t i = 1; i < zeb::dsp_tier_count; ++i) {
        const zeb::dsp_tier t = zeb::dsp_tier_at(i);
        uint32_t needs = 0;
        for (zeb::cpu_feature f : zeb::cpu_all_features) {
            if (zeb::best_dsp_tier(~0u & ~uint32_t(f)) < t) needs |= f;
        }
        EXPECT_NE(needs, 0u) << zeb::dsp_tier_name(t) << " needs no feature";
        EXPECT_EQ(needs & below, below) << zeb::dsp_tier_name(t) << " lacks a feature of a lower tier";
        EXPECT_EQ(zeb::best_dsp_tier(needs), t) << zeb::dsp_tier_name(t);
        below = needs;
    }
}

TEST(KernelTiers, names_round_trip_and_unknown_names_are_refused) {
    std::set<std::string> seen;
    for (int32_t i = 0; i < zeb::dsp_tier_count; ++i) {
        const zeb::dsp_tier t = zeb::dsp_tier_at(i);
        zeb::dsp_tier back = zeb::dsp_tier::generic;
        ASSERT_TRUE(zeb::dsp_tier_from_name(zeb::dsp_tier_name(t), &back));
        EXPECT_EQ(back, t);
        EXPECT_TRUE(seen.insert(zeb::dsp_tier_name(t)).second);
    }
    zeb::dsp_tier t = zeb::dsp_tier::generic;
    EXPECT_FALSE(zeb::dsp_tier_from_name("", &t));
    EXPECT_FALSE(zeb::dsp_tier_from_name("mmx", &t));
    EXPECT_EQ(std::string(zeb::dsp_tier_name(zeb::dsp_tier::generic)), "generic");
}

// The first create chose min(best tier, limit) and filled every table with
// exactly that tier's forms.
TEST(KernelTiers, the_tables_in_use_hold_the_selected_tier) {
    mp3_destroy(mp3_create(0));
    const zeb::dsp_tier best = zeb::best_dsp_tier(zeb::probe_cpu());
    const zeb::dsp_tier want = best < zeb::dsp_tier_limit ? best : zeb::dsp_tier_limit;
    EXPECT_EQ(zeb::dsp_selected_tier, want);
    EXPECT_EQ(zeb::cpu_features, zeb::probe_cpu());
    zeb::synth_dsp s{};
    zeb::synth_dsp_init(s, want);
    EXPECT_EQ(s.dct32, zeb::synth_dsp_active.dct32);
    EXPECT_EQ(s.window_sum, zeb::synth_dsp_active.window_sum);
    EXPECT_EQ(s.dct32_mono, zeb::synth_dsp_active.dct32_mono);
    EXPECT_EQ(s.window_mono, zeb::synth_dsp_active.window_mono);
    EXPECT_EQ(s.dct32_mono_two, zeb::synth_dsp_active.dct32_mono_two);
    zeb::l3_dsp l{};
    zeb::l3_dsp_init(l, want);
    EXPECT_EQ(l.imdct36_pair, zeb::l3_dsp_active.imdct36_pair);
    EXPECT_EQ(l.imdct36_quad, zeb::l3_dsp_active.imdct36_quad);
    EXPECT_EQ(l.imdct36_oct, zeb::l3_dsp_active.imdct36_oct);
    EXPECT_EQ(l.antialias, zeb::l3_dsp_active.antialias);
    EXPECT_EQ(l.middle_side, zeb::l3_dsp_active.middle_side);
}

// Every vector tier fills at least one entry of some table with a form of its
// own: a tier that changed nothing would be a tier in name only.
TEST(KernelTiers, every_tier_brings_forms_of_its_own) {
    for (int32_t i = 1; i < zeb::dsp_tier_count; ++i) {
        zeb::synth_dsp s0{}, s1{};
        zeb::synth_dsp_init(s0, zeb::dsp_tier_at(i - 1));
        zeb::synth_dsp_init(s1, zeb::dsp_tier_at(i));
        zeb::l3_dsp l0{}, l1{};
        zeb::l3_dsp_init(l0, zeb::dsp_tier_at(i - 1));
        zeb::l3_dsp_init(l1, zeb::dsp_tier_at(i));
        const bool changed = s0.dct32 != s1.dct32 || s0.window_sum != s1.window_sum ||
                             s0.dct32_mono != s1.dct32_mono || s0.window_mono != s1.window_mono ||
                             s0.dct32_mono_two != s1.dct32_mono_two ||
                             l0.imdct36_pair != l1.imdct36_pair || l0.imdct36_quad != l1.imdct36_quad ||
                             l0.imdct36_oct != l1.imdct36_oct ||
                             l0.antialias != l1.antialias || l0.middle_side != l1.middle_side;
        EXPECT_TRUE(changed) << zeb::dsp_tier_name(zeb::dsp_tier_at(i));
    }
}

// The feature names of /proc/cpuinfo on this machine ("flags" on x86,
// "Features" on ARM), or empty when the file is missing or describes another
// architecture (user-mode emulation shows the host's).
[[maybe_unused]] std::set<std::string> cpuinfo_flags(const char* key) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name != key) continue;
        std::istringstream words(line.substr(colon + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;) flags.insert(w);
        return flags;
    }
    return {};
}

// Linux lists a vector extension only when it also saves its register state,
// which is what the probe requires too.
TEST(CpuProbe, finds_what_the_system_reports) {
    const uint32_t f = zeb::probe_cpu();
    EXPECT_EQ(zeb::probe_cpu(), f);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(f & zeb::cpu_neon, 0u);
#if defined(__x86_64__)
    EXPECT_TRUE(f & zeb::cpu_sse2);  // part of the architecture
#endif
    // The compiler's runtime view also requires the system's state for "avx".
    EXPECT_EQ((f & zeb::cpu_sse2) != 0, __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ((f & zeb::cpu_avx) != 0, __builtin_cpu_supports("avx") != 0);
    const std::set<std::string> flags = cpuinfo_flags("flags");
    if (flags.empty()) GTEST_SKIP() << "no x86 /proc/cpuinfo here";
    const struct {
        zeb::cpu_feature feature;
        const char* cpuinfo;
    } named[] = {{zeb::cpu_sse2, "sse2"}, {zeb::cpu_avx, "avx"}, {zeb::cpu_avx512f, "avx512f"}};
    for (const auto& n : named) {
        EXPECT_EQ((f & n.feature) != 0, flags.count(n.cpuinfo) != 0) << n.cpuinfo;
        EXPECT_STREQ(zeb::cpu_feature_name(n.feature), n.cpuinfo);
    }
#elif defined(__aarch64__)
    EXPECT_EQ(f, uint32_t(zeb::cpu_neon));  // part of the architecture
    EXPECT_STREQ(zeb::cpu_feature_name(zeb::cpu_neon), "neon");
    const std::set<std::string> flags = cpuinfo_flags("Features");
    if (flags.empty()) GTEST_SKIP() << "no ARM /proc/cpuinfo here (emulated?)";
    EXPECT_EQ(flags.count("asimd"), 1u);
#elif defined(__wasm_simd128__)
    EXPECT_EQ(f, uint32_t(zeb::cpu_wasm128));  // in every module built with it
    EXPECT_STREQ(zeb::cpu_feature_name(zeb::cpu_wasm128), "wasm128");
#else
    EXPECT_EQ(f, 0u);  // nothing is identified here: the generic kernels
#endif
}

}  // namespace
