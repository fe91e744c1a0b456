// SPDX-License-Identifier: MIT
// Polyphase synthesis filterbank: 32 subband samples per channel and time slot
// become 32 output samples per channel.
#pragma once

#include <cstdint>

namespace zeb {

// Each channel's history is two halves, each a matrix of 17 rows by 16
// columns kept column by column: element (row r, column c) of a half is entry
// synth_stride * c + r. Rows r and r + 1 of a column feed the neighbouring
// output samples r and r + 1 (and their mirrors 32 - r and 31 - r), so a
// vector of neighbouring rows holds the terms of neighbouring outputs, the
// two channels' vectors share their window factors, and the DCT's columns are
// contiguous. Entries past row 16 of a column are padding that no kernel
// writes. The stride keeps every column on a 64-byte boundary.
inline constexpr int32_t synth_stride = 24;
inline constexpr int32_t synth_half_size = 16 * synth_stride;
// From an entry of the left channel's history to the same entry of the
// right's.
inline constexpr int32_t synth_channel_size = 2 * synth_half_size;

struct synth_state {
    int32_t synth_pos;  // ring position 0..15, shared by both channels
    // [channel][half]. A slot of one channel leaves the right channel's
    // history as it is. The window sums read whole 64-byte vectors of a
    // column; split across cache lines they would cost half as much again.
    alignas(64) double synth_history[2][2][synth_half_size];
};

// Fills the cosine and window tables; once per process, before any synthesis.
void build_synth_tables();

// One time slot of every channel: left, and right or nullptr for a single
// channel. Writes 32 doubles per channel at out + 8 * *count (bytes, any
// alignment), the two channels interleaved left first, and adds 32 per channel
// to *count.
void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count);

// `slots` consecutive time slots, slot t of the left channel at left + 32 t
// and of the right at right + 32 t (right nullptr for one channel): the same
// as that many synth_slot calls, with one channel's DCTs two slots at a time.
void synth_slots(synth_state& s, const double* left, const double* right, int32_t slots, uint8_t* out,
                 int32_t* count);

// The same with an explicit kernel table instead of the one in use (tests and
// benchmarks compare the tiers through it).
struct synth_dsp;
void synth_slot(synth_state& s, const double* left, const double* right, uint8_t* out, int32_t* count,
                const synth_dsp& k);
void synth_slots(synth_state& s, const double* left, const double* right, int32_t slots, uint8_t* out,
                 int32_t* count, const synth_dsp& k);

}  // namespace zeb
