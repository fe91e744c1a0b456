// SPDX-License-Identifier: MIT
// The polyphase synthesis filterbank: one DCT column pair into the ring, one
// windowed sum out of it, per slot for both channels at once (the ring:
// synth_ring.h).
#include <cstddef>
#include <cstring>

#include "synth/synth.h"
#include "synth/synth_dsp.h"
#include "synth/synth_ring.h"

namespace zeb {

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count,
                const synth_dsp& k) {
    s.synth_pos = (s.synth_pos - 1) & 15;
    const ring_places m = ring_places_at(s, s.synth_pos);
    // The window sums write the host's area directly, channels interleaved.
    uint8_t* at = out + 8 * static_cast<ptrdiff_t>(*count);
    if (right == nullptr) {
        k.dct32_mono(m.col17, m.col16, left);
        k.window_mono(at, m.read, m.offset);
        *count += 32;
    } else {
        k.dct32(m.col17, m.col16, left, right);
        k.window_sum(at, m.read, m.offset);
        *count += 64;
    }
}

void synth_slots(synth_state& s, const double* left, const double* right, int32_t slots, uint8_t* out,
                 int32_t* count, const synth_dsp& k) {
    int32_t t = 0;
    if (right == nullptr) {
        for (; t + 1 < slots; t += 2) {
            const int p = (s.synth_pos - 1) & 15;
            const ring_places a = ring_places_at(s, p);
            const ring_places b = ring_places_at(s, (p - 1) & 15);
            double next[2 * synth_stride];
            k.dct32_mono_two(a.col17, a.col16, next, left + 32 * t, left + 32 * (t + 1));
            uint8_t* at = out + 8 * static_cast<ptrdiff_t>(*count);
            k.window_mono(at, a.read, a.offset);
            std::memcpy(b.col17, next, 17 * sizeof(double));
            std::memcpy(b.col16, next + synth_stride, 16 * sizeof(double));
            k.window_mono(at + 8 * 32, b.read, b.offset);
            s.synth_pos = (p - 1) & 15;
            *count += 64;
        }
    }
    if (right != nullptr) {
        uint8_t* at = out + 8 * static_cast<ptrdiff_t>(*count);
        if (k.both_slots != nullptr) {
            k.both_slots(s, left, right, slots, at);
        } else {
            // The kernels in registers across the slots.
            ring_both_slots(s, left, right, slots, at, k.dct32, k.window_sum);
        }
        *count += 64 * slots;
        return;
    }
    for (; t < slots; ++t) synth_slot(s, left + 32 * t, nullptr, out, count, k);
}

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count) {
    synth_slot(s, left, right, out, count, synth_dsp_active);
}

void synth_slots(synth_state& s, const double* left, const double* right, int32_t slots, uint8_t* out,
                 int32_t* count) {
    synth_slots(s, left, right, slots, out, count, synth_dsp_active);
}

}  // namespace zeb
