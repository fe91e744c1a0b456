// SPDX-License-Identifier: MIT
// Frame header of an MPEG audio frame and where the frame lies in the input.
#pragma once

#include <cstdint>

namespace zeb {

struct frame_header {
    int32_t mpeg25;             // 1 for an MPEG-2.5 header
    int32_t lsf;                // 1 for MPEG-2 and MPEG-2.5 (low sampling frequencies)
    int32_t layer;              // 1, 2 or 3
    int32_t crc_present;        // a 16-bit CRC word follows the header
    int32_t channels;           // 1 or 2
    int32_t bitrate_index;      // 0 (free format) .. 14
    int32_t sample_rate_index;  // 0..8: code + 0 (MPEG-1), + 3 (MPEG-2), + 6 (MPEG-2.5)
    int32_t padding;
    int32_t private_bit;
    int32_t channel_mode;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t mode_extension;
    int32_t copyright;
    int32_t original_copy;
    int32_t emphasis;
    int32_t sample_rate;        // Hz
    int32_t bitrate;            // kbit/s; free format: measured from the frame length
    int32_t frame_length;       // bytes, header included; free format: 0 until the decode
                                // loop has measured it (in single-frame mode: the span)
    const uint8_t* next_frame;  // first byte after the current frame
    int32_t samples_per_frame;  // per channel: 384, 1152 or 576
    // Input bytes present from next_frame to the end of the span: at least 8 in
    // stream mode, 0 in single-frame mode. Readers of the following frame's
    // header check it instead of trusting the caller.
    int32_t bytes_after_frame;
};

// Whether a big-endian header word is valid: the sync bits, and a layer, a
// bit-rate index and a sampling frequency that are not reserved.
inline bool header_word_valid(uint32_t word) {
    return (word & 0xFFE00000u) == 0xFFE00000u && ((word >> 17) & 3) != 0 && ((word >> 12) & 15) != 15 &&
           ((word >> 10) & 3) != 3;
}

// Parses a big-endian header word. Returns 1 when valid (all parser fields
// written), 0 when invalid (nothing written). The frame's place (next_frame, bytes_after_frame)
// is the decode loop's and is never touched. A free-format header (bit-rate
// index 0) is valid with frame_length and bitrate 0: only the distance to the
// next header tells its length.
int parse_frame_header(uint32_t word, frame_header& h);

// Free format. A frame is (slots + padding) slots long, a slot being 4 bytes in
// Layer I and 1 byte otherwise; the slots are fixed for the stream. The largest
// free-format frame is the one at the layer's top bit rate (448, 384, 320 kbit/s
// for MPEG-1 Layers I, II, III; 256, 160, 160 for MPEG-2/2.5) at the stream's
// sampling rate: at most 2880 bytes plus padding (Layer II at 8 kHz), so the
// span rule of the interface (largest frame + 8) holds for free format too.
inline int32_t slot_bytes(const frame_header& h) { return h.layer == 1 ? 4 : 1; }
// Slots of a frame at the given bit rate (kbit/s), padding aside.
int32_t frame_slots(const frame_header& h, int32_t bitrate);
int32_t free_format_max_slots(const frame_header& h);
// Smallest free-format frame in bytes: header, CRC word and the fields every
// frame of the layer carries before its samples (Layer III side information).
int32_t free_format_min_length(const frame_header& h);
// Sets frame_length and the measured bitrate (kbit/s, rounded down) of a
// free-format frame of the given slots.
void set_free_format_slots(frame_header& h, int32_t slots);
// Mask of the header bits that identify a free-format stream: sync, version,
// layer, bit-rate index and sampling frequency.
inline constexpr uint32_t free_format_key_mask = 0xFFFEFC00u;

// Big-endian word of the four bytes at p.
inline uint32_t header_word(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Bit rates in kbit/s: row 3 * lsf + layer - 1, column bitrate_index.
extern const int16_t bitrate_table[6][16];

}  // namespace zeb
