// SPDX-License-Identifier: MIT
// Polyphase synthesis filterbank: 32 subband samples per channel and time slot
// become 32 output samples per channel.
#pragma once

#include <cstdint>

namespace zeb {

// Each history half is a matrix of 17 rows by 16 columns, kept column by
// column: rows r and r + 1 of a column feed the neighbouring output samples
// r and r + 1 (and their mirrors 32 - r and 31 - r), so a vector of
// neighbouring rows holds the terms of neighbouring outputs, and the DCT's
// columns are contiguous. Entries past row 16 of a column are padding that
// no kernel writes.
//
// Two channels: element (row r, column c) of channel ch is entry
// synth_pair_stride * c + 2 r + ch, the (left, right) pairs of a column in
// row order. Both strides keep every column on a 64-byte boundary.
inline constexpr int32_t synth_pair_stride = 40;
inline constexpr int32_t synth_half_size = 16 * synth_pair_stride;

// One channel alone: element (row r, column c) is entry
// synth_mono_stride * c + r.
inline constexpr int32_t synth_mono_stride = 24;
inline constexpr int32_t synth_mono_half_size = 16 * synth_mono_stride;

struct synth_state {
    int32_t synth_pos;                                   // ring position 0..15, shared by both channels
    // 1 while the left channel's history is in synth_mono_history (the last
    // slot had one channel); the right channel's stays in synth_history. A
    // change of the channel count moves the left one across, so a stream that
    // switches decodes as if one layout served both.
    int32_t synth_mono;
    // [half]. The window sums read whole 64-byte vectors of a column; split
    // across cache lines they would cost half as much again.
    alignas(64) double synth_history[2][synth_half_size];
    alignas(64) double synth_mono_history[2][synth_mono_half_size];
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
