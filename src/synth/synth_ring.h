// SPDX-License-Identifier: MIT
// The history ring of the filterbank: where a slot at ring position p puts
// its DCT columns and where its window sums read, and the two-channel slot
// loop, shared by the filter and the tiers whose kernels inline into it.
//
// Each half of a channel's history is 17 rows x 16 columns, kept column by
// column. The ring position p (shared by both channels) picks the columns the
// new DCT values go to; the odd window offset o derived from it rotates the
// window instead of shifting the history.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/synth.h"

namespace zeb {
namespace {

// The left channel's places (the right channel's are synth_channel_size
// further).
struct ring_places {
    double* col17;
    double* col16;
    const double* read;
    int offset;
};

inline ring_places ring_places_at(synth_state& s, int p) {
    double* h0 = s.synth_history[0][0];
    double* h1 = s.synth_history[0][1];
    if (p & 1) return {h1 + synth_stride * ((p + 1) & 15), h0 + synth_stride * p, h0, p};
    return {h0 + synth_stride * p, h1 + synth_stride * (p + 1), h1, p + 1};
}

// `slots` slots of both channels from out on (512 bytes a slot), one DCT and
// one window sum each: dct and window as the table's dct32 and window_sum. The
// position is kept in a register across the slots (the kernels' stores
// through out may alias any of the state).
template <typename Dct, typename Window>
inline void ring_both_slots(synth_state& s, const double* left, const double* right, int32_t slots, uint8_t* out,
                            Dct dct, Window window) {
    int pos = s.synth_pos;
    for (int32_t t = 0; t < slots; ++t) {
        pos = (pos - 1) & 15;
        const ring_places m = ring_places_at(s, pos);
        dct(m.col17, m.col16, left + 32 * t, right + 32 * t);
        window(out + 512 * static_cast<ptrdiff_t>(t), m.read, m.offset);
    }
    s.synth_pos = pos;
}

}  // namespace
}  // namespace zeb
