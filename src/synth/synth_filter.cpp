// The polyphase synthesis filterbank: one DCT column pair into the ring, one
// windowed sum out of it, per channel and slot.
//
// Each channel keeps two history halves of 17 rows x 16 columns. The ring
// position p (shared by both channels, moved by channel 0) picks the columns the
// new DCT values go to; the odd window offset o derived from it rotates the
// window instead of shifting the history.
#include <cstddef>
#include <cstring>

#include "synth/synth.h"
#include "synth/synth_dispatch.h"
#include "synth/synth_tables.h"

namespace zeb {

namespace {

// Runs one channel of one slot at ring position p; the samples land at y[2j],
// j = 0..31. The kernels write only into this aligned local; the caller copies
// to the host's area bytewise, which may have any alignment.
inline void run_channel(synth_state& s, const synth_kernels& k, const double* samples, int channel, int p,
                        double* y) {
    double* h0 = s.synth_history[channel][0];
    double* h1 = s.synth_history[channel][1];
    alignas(16) double scratch_a[32];
    alignas(16) double scratch_b[32];
    const double* read;
    int o;
    if (p & 1) {
        k.dct32(h1 + ((p + 1) & 15), h0 + p, scratch_a, scratch_b, samples);
        read = h0;
        o = p;
    } else {
        k.dct32(h0 + p, h1 + p + 1, scratch_a, scratch_b, samples);
        read = h1;
        o = p + 1;
    }
    k.window_sum(y, read, synth_window + 16 - o, o);
}

}  // namespace

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count,
                const synth_kernels& k) {
    s.synth_pos = (s.synth_pos - 1) & 15;
    const int p = s.synth_pos;
    uint8_t* dst = out + 8 * static_cast<ptrdiff_t>(*count);
    alignas(16) double y[64];
    double packed[64];
    run_channel(s, k, left, 0, p, y);
    if (right == nullptr) {
        for (int j = 0; j < 32; ++j) packed[j] = y[2 * j];
        std::memcpy(dst, packed, 32 * sizeof(double));
        *count += 32;
        return;
    }
    for (int j = 0; j < 32; ++j) packed[2 * j] = y[2 * j];
    run_channel(s, k, right, 1, p, y);
    for (int j = 0; j < 32; ++j) packed[2 * j + 1] = y[2 * j];
    std::memcpy(dst, packed, sizeof packed);
    *count += 64;
}

void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count) {
    synth_slot(s, left, right, out, count, synth_kernel_slots);
}

}  // namespace zeb
