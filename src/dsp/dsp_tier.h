// SPDX-License-Identifier: MIT
// Kernel tiers: the choice, once per process, of the kernel forms every stage's
// table (synth_dsp, l3_dsp) is filled with. Every tier gives the generic
// forms' bits; tiers differ in speed only.
#pragma once

#include <cstdint>

#include "dsp/cpu.h"
#include "dsp/tier_list.h"

namespace zeb {

// The tiers of this architecture, lowest first (tier_list.h).
enum class dsp_tier : int32_t {
#define ZEB_DSP_TIER_ENUM(name, features, flags) name,
    ZEB_DSP_TIERS(ZEB_DSP_TIER_ENUM)
#undef ZEB_DSP_TIER_ENUM
};
inline constexpr int32_t dsp_tier_count = 0
#define ZEB_DSP_TIER_COUNT(name, features, flags) +1
    ZEB_DSP_TIERS(ZEB_DSP_TIER_COUNT)
#undef ZEB_DSP_TIER_COUNT
    ;

inline bool operator<(dsp_tier a, dsp_tier b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b); }
inline bool operator>=(dsp_tier a, dsp_tier b) { return !(a < b); }
inline dsp_tier dsp_tier_at(int32_t i) { return static_cast<dsp_tier>(i); }

const char* dsp_tier_name(dsp_tier t);
// The tier of that name, if this build has one.
bool dsp_tier_from_name(const char* name, dsp_tier* t);
// The highest tier whose features are all in the word (generic at least).
dsp_tier best_dsp_tier(uint32_t features);

// The highest tier the selection may take: tests and benchmarks lower it
// before the first mp3_create to run a tier (--tier=, ZEB_MP3_TIER).
extern dsp_tier dsp_tier_limit;
// Forces the tier of that name as the limit; false for a name this build lacks.
bool dsp_limit_tier(const char* name);

// Probes the processor and chooses min(best tier, limit): called once, by the
// first mp3_create, which then fills every stage's table with it.
dsp_tier select_dsp_tier();
// The tier chosen (generic until the selection has run) and the features the
// probe found.
extern dsp_tier dsp_selected_tier;
extern uint32_t cpu_features;

}  // namespace zeb
