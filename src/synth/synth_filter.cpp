// SPDX-License-Identifier: MIT
// The polyphase synthesis filterbank: one DCT column pair into the ring, one
// windowed sum out of it, per slot for both channels at once.
//
// Each half of the history is 17 rows x 16 columns, column by column (of
// (left, right) pairs, or of one channel's values). The ring position p (shared by
// both channels) picks the columns the new DCT values go to; the odd window
// offset o derived from it rotates the window instead of shifting the history.
#include <cstddef>
#include <cstring>

#include "synth/synth.h"
#include "synth/synth_dsp.h"

namespace zeb {

namespace {

constexpr int rows = 17, columns = 16;

// The left channel's history from lane 0 of the pairs to the one-channel
// layout, and back; the right channel's stays where it is.
void left_to_mono_layout(synth_state& s) {
    for (int h = 0; h < 2; ++h) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                s.synth_mono_history[h][synth_mono_stride * c + r] = s.synth_history[h][synth_pair_stride * c + 2 * r];
            }
        }
    }
    s.synth_mono = 1;
}

void left_to_pair_layout(synth_state& s) {
    for (int h = 0; h < 2; ++h) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                s.synth_history[h][synth_pair_stride * c + 2 * r] = s.synth_mono_history[h][synth_mono_stride * c + r];
            }
        }
    }
    s.synth_mono = 0;
}

// Where a slot at ring position p puts one channel's DCT columns, and the half
// and offset its window sum reads.
struct mono_places {
    double* col17;
    double* col16;
    const double* read;
    int offset;
};

mono_places mono_at(synth_state& s, int p) {
    double* h0 = s.synth_mono_history[0];
    double* h1 = s.synth_mono_history[1];
    if (p & 1) return {h1 + synth_mono_stride * ((p + 1) & 15), h0 + synth_mono_stride * p, h0, p};
    return {h0 + synth_mono_stride * p, h1 + synth_mono_stride * (p + 1), h1, p + 1};
}

}  // namespace

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count,
                const synth_dsp& k) {
    s.synth_pos = (s.synth_pos - 1) & 15;
    const int p = s.synth_pos;
    // The window sums write the host's area directly, channels interleaved.
    uint8_t* at = out + 8 * static_cast<ptrdiff_t>(*count);
    if (right == nullptr) {
        if (s.synth_mono == 0) left_to_mono_layout(s);
        const mono_places m = mono_at(s, p);
        k.dct32_mono(m.col17, m.col16, left);
        k.window_mono(at, m.read, m.offset);
        *count += 32;
        return;
    }
    if (s.synth_mono != 0) left_to_pair_layout(s);
    double* h0 = s.synth_history[0];
    double* h1 = s.synth_history[1];
    if (p & 1) {
        k.dct32(h1 + synth_pair_stride * ((p + 1) & 15), h0 + synth_pair_stride * p, left, right);
        k.window_sum(at, h0, p);
    } else {
        k.dct32(h0 + synth_pair_stride * p, h1 + synth_pair_stride * (p + 1), left, right);
        k.window_sum(at, h1, p + 1);
    }
    *count += 64;
}

void synth_slots(synth_state& s, const double* left, const double* right, int32_t slots, uint8_t* out,
                 int32_t* count, const synth_dsp& k) {
    int32_t t = 0;
    if (right == nullptr && slots >= 2) {
        if (s.synth_mono == 0) left_to_mono_layout(s);
        for (; t + 1 < slots; t += 2) {
            const int p = (s.synth_pos - 1) & 15;
            const mono_places a = mono_at(s, p);
            const mono_places b = mono_at(s, (p - 1) & 15);
            double next[2 * synth_mono_stride];
            k.dct32_mono_two(a.col17, a.col16, next, left + 32 * t, left + 32 * (t + 1));
            uint8_t* at = out + 8 * static_cast<ptrdiff_t>(*count);
            k.window_mono(at, a.read, a.offset);
            std::memcpy(b.col17, next, 17 * sizeof(double));
            std::memcpy(b.col16, next + synth_mono_stride, 16 * sizeof(double));
            k.window_mono(at + 8 * 32, b.read, b.offset);
            s.synth_pos = (p - 1) & 15;
            *count += 64;
        }
    }
    for (; t < slots; ++t) {
        synth_slot(s, left + 32 * t, right != nullptr ? right + 32 * t : nullptr, out, count, k);
    }
}

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count) {
    synth_slot(s, left, right, out, count, synth_dsp_active);
}

void synth_slots(synth_state& s, const double* left, const double* right, int32_t slots, uint8_t* out,
                 int32_t* count) {
    synth_slots(s, left, right, slots, out, count, synth_dsp_active);
}

}  // namespace zeb
