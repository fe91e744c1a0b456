// SPDX-License-Identifier: MIT
// The polyphase synthesis filterbank: one DCT column pair into the ring, one
// windowed sum out of it, per slot for both channels at once.
//
// Each half of the history is 17 rows x 16 columns, column by column (of
// (left, right) pairs, or of one channel's values). The ring position p (shared by
// both channels) picks the columns the new DCT values go to; the odd window
// offset o derived from it rotates the window instead of shifting the history.
#include <cstddef>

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

}  // namespace

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count,
                const synth_dsp& k) {
    s.synth_pos = (s.synth_pos - 1) & 15;
    const int p = s.synth_pos;
    // The window sums write the host's area directly, channels interleaved.
    uint8_t* at = out + 8 * static_cast<ptrdiff_t>(*count);
    if (right == nullptr) {
        if (s.synth_mono == 0) left_to_mono_layout(s);
        double* h0 = s.synth_mono_history[0];
        double* h1 = s.synth_mono_history[1];
        if (p & 1) {
            k.dct32_mono(h1 + synth_mono_stride * ((p + 1) & 15), h0 + synth_mono_stride * p, left);
            k.window_mono(at, h0, p);
        } else {
            k.dct32_mono(h0 + synth_mono_stride * p, h1 + synth_mono_stride * (p + 1), left);
            k.window_mono(at, h1, p + 1);
        }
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

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count) {
    synth_slot(s, left, right, out, count, synth_dsp_active);
}

}  // namespace zeb
