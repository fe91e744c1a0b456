// Polyphase synthesis filterbank: 32 subband samples per channel and time slot
// become 32 output samples per channel.
#pragma once

#include <cstdint>

namespace zeb {

struct synth_state {
    int32_t synth_pos;                 // ring position 0..15, shared by both channels
    double synth_history[2][2][272];   // [channel][half]: 17 rows x 16 columns
};

// Fills the cosine and window tables; once per process, before any synthesis.
void build_synth_tables();

// One mono slot: writes 32 doubles at out + 8 * *count (bytes, any alignment)
// and adds 32 to *count. Returns 0.
int synth_mono(synth_state& s, const double* samples, uint8_t* out, int32_t* count);

// One channel of a two-channel slot: writes doubles at out + 8 * (*count + channel + 2j),
// j = 0..31, and adds 64 to *count. Channel 0 must be called first for every slot:
// it moves the ring position. Returns 0.
int synth_channel(synth_state& s, const double* samples, int channel, uint8_t* out, int32_t* count);

// The same two operations with an explicit pair of kernel forms instead of the
// process-wide slots (tests and benchmarks compare the forms through these).
struct synth_kernels;
int synth_mono(synth_state& s, const double* samples, uint8_t* out, int32_t* count, const synth_kernels& k);
int synth_channel(synth_state& s, const double* samples, int channel, uint8_t* out, int32_t* count,
                  const synth_kernels& k);

}  // namespace zeb
