// SPDX-License-Identifier: MIT
// The polyphase synthesis filterbank: one DCT column pair into the ring, one
// windowed sum out of it, per slot for both channels at once.
//
// Each half of a channel's history is 17 rows x 16 columns, kept column by
// column. The ring position p (shared by both channels) picks the columns the
// new DCT values go to; the odd window offset o derived from it rotates the
// window instead of shifting the history.
#include <cstddef>
#include <cstring>

#include "synth/synth.h"
#include "synth/synth_dsp.h"

namespace zeb {

namespace {

// Where a slot at ring position p puts the left channel's DCT columns, and
// the half and offset its window sums read (the right channel's places are
// synth_channel_size further).
struct places {
    double* col17;
    double* col16;
    const double* read;
    int offset;
};

places places_at(synth_state& s, int p) {
    double* h0 = s.synth_history[0][0];
    double* h1 = s.synth_history[0][1];
    if (p & 1) return {h1 + synth_stride * ((p + 1) & 15), h0 + synth_stride * p, h0, p};
    return {h0 + synth_stride * p, h1 + synth_stride * (p + 1), h1, p + 1};
}

}  // namespace

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count,
                const synth_dsp& k) {
    s.synth_pos = (s.synth_pos - 1) & 15;
    const places m = places_at(s, s.synth_pos);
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
            const places a = places_at(s, p);
            const places b = places_at(s, (p - 1) & 15);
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
        // The position, the count and the kernels in registers across the
        // slots (the kernels' stores through out may alias any of them).
        const dct32_fn dct32 = k.dct32;
        const window_fn window_sum = k.window_sum;
        int pos = s.synth_pos;
        uint8_t* at = out + 8 * static_cast<ptrdiff_t>(*count);
        for (; t < slots; ++t) {
            pos = (pos - 1) & 15;
            const places m = places_at(s, pos);
            dct32(m.col17, m.col16, left + 32 * t, right + 32 * t);
            window_sum(at, m.read, m.offset);
            at += 8 * 64;
        }
        s.synth_pos = pos;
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
