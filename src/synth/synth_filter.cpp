// SPDX-License-Identifier: MIT
// The polyphase synthesis filterbank: one DCT column pair into the ring, one
// windowed sum out of it, per slot for both channels at once.
//
// Each half of the history is 17 rows x 16 columns of (left, right) pairs. The
// ring position p (shared by both channels) picks the columns the new DCT values
// go to; the odd window offset o derived from it rotates the window instead of
// shifting the history.
#include <cstddef>

#include "synth/synth.h"
#include "synth/synth_dsp.h"

namespace zeb {

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count,
                const synth_dsp& k) {
    s.synth_pos = (s.synth_pos - 1) & 15;
    const int p = s.synth_pos;
    double* h0 = s.synth_history[0];
    double* h1 = s.synth_history[1];
    const double* read;
    int o;
    if (p & 1) {
        k.dct32(h1 + 2 * ((p + 1) & 15), h0 + 2 * p, left, right);
        read = h0;
        o = p;
    } else {
        k.dct32(h0 + 2 * p, h1 + 2 * (p + 1), left, right);
        read = h1;
        o = p + 1;
    }
    const int channels = right != nullptr ? 2 : 1;
    // The window sum writes the host's area directly, channels interleaved.
    k.window_sum(out + 8 * static_cast<ptrdiff_t>(*count), read, o, channels);
    *count += 32 * channels;
}

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count) {
    synth_slot(s, left, right, out, count, synth_dsp_active);
}

}  // namespace zeb
