// SPDX-License-Identifier: MIT
#include "stream/frame_header.h"

namespace zeb {

namespace {

// Sampling frequency in Hz by sample_rate_index: ISO/IEC 11172-3 2.4.2.3 and
// ISO/IEC 13818-3 2.4.2.3, extended by MPEG-2.5.
constexpr int32_t sample_rate_table[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

}  // namespace

// ISO/IEC 11172-3 and 13818-3 bitrate_index tables, kbit/s; row 3 * lsf + layer - 1.
// Entries 0 (free format) and 15 (forbidden) are never looked up.
const int16_t bitrate_table[6][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

int parse_frame_header(uint32_t word, frame_header& h) {
    if (!header_word_valid(word)) return 0;
    // Bit 20 clear is MPEG-2.5; the reserved code (bit 20 clear, bit 19 set) is taken as it too.
    if (word & (1u << 20)) {
        h.mpeg25 = 0;
        h.lsf = (word & (1u << 19)) ? 0 : 1;
    } else {
        h.mpeg25 = 1;
        h.lsf = 1;
    }
    const int32_t rate_code = static_cast<int32_t>((word >> 10) & 3);
    h.sample_rate_index = rate_code + (h.mpeg25 ? 6 : 3 * h.lsf);
    const int32_t layer_code = static_cast<int32_t>((word >> 17) & 3);
    h.layer = 4 - layer_code;
    const int32_t bitrate_index = static_cast<int32_t>((word >> 12) & 15);
    h.bitrate_index = bitrate_index;
    h.crc_present = ((word >> 16) & 1) ? 0 : 1;
    h.padding = static_cast<int32_t>((word >> 9) & 1);
    h.private_bit = static_cast<int32_t>((word >> 8) & 1);
    h.channel_mode = static_cast<int32_t>((word >> 6) & 3);
    h.mode_extension = static_cast<int32_t>((word >> 4) & 3);
    h.copyright = static_cast<int32_t>((word >> 3) & 1);
    h.original_copy = static_cast<int32_t>((word >> 2) & 1);
    h.emphasis = static_cast<int32_t>(word & 3);
    h.channels = h.channel_mode == 3 ? 1 : 2;
    h.sample_rate = sample_rate_table[h.sample_rate_index];
    h.samples_per_frame = h.layer == 1 ? 384 : (h.layer == 3 && h.lsf ? 576 : 1152);
    if (bitrate_index == 0) {
        // Free format: the decode loop measures the length.
        h.bitrate = 0;
        h.frame_length = 0;
        return 1;
    }
    h.bitrate = bitrate_table[3 * h.lsf + h.layer - 1][bitrate_index];
    h.frame_length = (frame_slots(h, h.bitrate) + h.padding) * slot_bytes(h);
    return 1;
}

int32_t frame_slots(const frame_header& h, int32_t bitrate) {
    switch (h.layer) {
        case 1: return 12000 * bitrate / h.sample_rate;
        case 2: return 144000 * bitrate / h.sample_rate;
        default: return 144000 * bitrate / (h.sample_rate << h.lsf);
    }
}

int32_t free_format_max_slots(const frame_header& h) {
    return frame_slots(h, bitrate_table[3 * h.lsf + h.layer - 1][14]);
}

int32_t free_format_min_length(const frame_header& h) {
    // Layer III side information; Layer I allocation of one channel (128 bits);
    // Layer II allocation of the smallest table (26 bits).
    int32_t fixed;
    if (h.layer == 3) {
        fixed = h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);
    } else {
        fixed = h.layer == 1 ? 16 : 4;
    }
    return 4 + 2 * h.crc_present + fixed;
}

void set_free_format_slots(frame_header& h, int32_t slots) {
    h.frame_length = (slots + h.padding) * slot_bytes(h);
    // Inverse of frame_slots; slots <= 2880 keeps the products below 2^31.
    const int64_t rate = int64_t{h.sample_rate} << (h.layer == 3 ? h.lsf : 0);
    const int64_t per_slot = h.layer == 1 ? 12000 : 144000;
    h.bitrate = static_cast<int32_t>(int64_t{slots} * rate / per_slot);
}

}  // namespace zeb
