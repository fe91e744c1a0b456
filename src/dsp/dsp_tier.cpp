// SPDX-License-Identifier: MIT
// The tier list as data, and the one-time choice.
#include "dsp/dsp_tier.h"

#include <cstring>

namespace zeb {

namespace {

// Expands the tier list into a table of names and feature masks, indexed by tier value, for the
// name lookups and the choice of tier. The choice probes the processor, walks the table upwards
// and caps the result at the limit, so a limit set afterwards has no effect on it.
struct tier_entry {
    const char* name;
    uint32_t features;
};

constexpr tier_entry tiers[] = {
#define ZEB_DSP_TIER_ENTRY(name, features, flags) {#name, features},
    ZEB_DSP_TIERS(ZEB_DSP_TIER_ENTRY)
#undef ZEB_DSP_TIER_ENTRY
};
static_assert(sizeof tiers / sizeof tiers[0] == dsp_tier_count);

}  // namespace

dsp_tier dsp_tier_limit = dsp_tier_at(dsp_tier_count - 1);
dsp_tier dsp_selected_tier = dsp_tier::generic;
uint32_t cpu_features = 0;

const char* dsp_tier_name(dsp_tier t) {
    const int32_t i = static_cast<int32_t>(t);
    return i >= 0 && i < dsp_tier_count ? tiers[i].name : "?";
}

bool dsp_tier_from_name(const char* name, dsp_tier* t) {
    for (int32_t i = 0; i < dsp_tier_count; ++i) {
        if (std::strcmp(name, tiers[i].name) == 0) {
            *t = dsp_tier_at(i);
            return true;
        }
    }
    return false;
}

dsp_tier best_dsp_tier(uint32_t features) {
    int32_t best = 0;
    for (int32_t i = 1; i < dsp_tier_count; ++i) {
        // The first tier not fully covered ends the walk, so a later one is not reached even if
        // its own features are present. Tier 0 is never tested: it is the fallback.
        if ((features & tiers[i].features) != tiers[i].features) break;
        best = i;
    }
    return dsp_tier_at(best);
}

// An unknown name leaves the limit as it was.
bool dsp_limit_tier(const char* name) { return dsp_tier_from_name(name, &dsp_tier_limit); }

dsp_tier select_dsp_tier() {
    cpu_features = probe_cpu();
    const dsp_tier best = best_dsp_tier(cpu_features);
    dsp_selected_tier = best < dsp_tier_limit ? best : dsp_tier_limit;
    return dsp_selected_tier;
}

}  // namespace zeb
