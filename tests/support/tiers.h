// SPDX-License-Identifier: MIT
// The kernel tiers the tests compare: those of this build that this processor
// runs, whatever tier the run itself is limited to.
#pragma once

#include <vector>

#include "dsp/dsp_tier.h"

namespace zeb_test {

// Lowest first; generic always.
inline std::vector<zeb::dsp_tier> runnable_tiers() {
    const zeb::dsp_tier best = zeb::best_dsp_tier(zeb::probe_cpu());
    std::vector<zeb::dsp_tier> tiers;
    for (int32_t i = 0; i <= static_cast<int32_t>(best); ++i) tiers.push_back(zeb::dsp_tier_at(i));
    return tiers;
}

}  // namespace zeb_test
