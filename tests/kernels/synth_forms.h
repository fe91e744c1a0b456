// SPDX-License-Identifier: MIT
// Shared by the synthesis kernel tests: the kernel forms this build and this
// processor can run, named, and the once-per-process table build.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_api.h"
#include "support/tiers.h"
#include "synth/synth_kernels.h"

namespace zeb_test {

struct kernel_form {
    std::string name;
    zeb::synth_dsp k;
};

// Builds the shared tables the way a host does: through the first create.
inline void ensure_synth_tables() { mp3_destroy(mp3_create(0)); }

// The forms of every tier this processor runs, generic first.
inline std::vector<kernel_form> kernel_forms() {
    ensure_synth_tables();
    std::vector<kernel_form> forms;
    for (zeb::dsp_tier t : runnable_tiers()) {
        kernel_form f{zeb::dsp_tier_name(t), {}};
        zeb::synth_dsp_init(f.k, t);
        forms.push_back(f);
    }
    return forms;
}

// A NaN no kernel produces: any place still holding it was not written.
constexpr uint64_t sentinel_bits = 0x7ff4dead5eed0001ull;
inline double sentinel() {
    double d;
    std::memcpy(&d, &sentinel_bits, 8);
    return d;
}
inline uint64_t bits_of(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

// Input kinds shared by the kernel tests, scaled by peak.
// signed_zeros: +-0 and +-peak at random, so that equal and opposite values
// meet in the butterflies and the sign of every zero difference shows.
enum class input_kind { random, full_scale, zero, alternating, signed_zeros };
inline const char* name_of(input_kind k) {
    switch (k) {
        case input_kind::random: return "random";
        case input_kind::full_scale: return "full_scale";
        case input_kind::zero: return "zero";
        case input_kind::alternating: return "alternating";
        case input_kind::signed_zeros: return "signed_zeros";
    }
    return "?";
}
inline void fill(double* v, int n, input_kind kind, double peak, std::mt19937& rng) {
    std::uniform_real_distribution<double> uni(-peak, peak);
    for (int i = 0; i < n; ++i) {
        switch (kind) {
            case input_kind::random: v[i] = uni(rng); break;
            case input_kind::full_scale: v[i] = (rng() & 1) ? peak : -peak; break;
            case input_kind::zero: v[i] = 0.0; break;
            case input_kind::alternating: v[i] = (i & 1) ? -peak : peak; break;
            case input_kind::signed_zeros: {
                const uint32_t r = rng();
                v[i] = ((r & 2) ? peak : 0.0) * ((r & 1) ? -1.0 : 1.0);
                break;
            }
        }
    }
}
constexpr input_kind all_input_kinds[] = {input_kind::random, input_kind::full_scale, input_kind::zero,
                                          input_kind::alternating, input_kind::signed_zeros};

}  // namespace zeb_test
