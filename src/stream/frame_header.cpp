#include "stream/frame_header.h"

namespace zeb {

// ISO/IEC 11172-3 2.4.2.3 and ISO/IEC 13818-3 2.4.2.3, extended by MPEG-2.5.
const int32_t sample_rate_table[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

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
    if ((word & 0xFFE00000u) != 0xFFE00000u) return 0;
    // Bit 20 clear is MPEG-2.5; the reserved code (bit 20 clear, bit 19 set) is taken as it too.
    if (word & (1u << 20)) {
        h.mpeg25 = 0;
        h.lsf = (word & (1u << 19)) ? 0 : 1;
    } else {
        h.mpeg25 = 1;
        h.lsf = 1;
    }
    const int32_t rate_code = static_cast<int32_t>((word >> 10) & 3);
    if (rate_code == 3) return 0;
    h.sample_rate_index = rate_code + (h.mpeg25 ? 6 : 3 * h.lsf);
    const int32_t layer_code = static_cast<int32_t>((word >> 17) & 3);
    if (layer_code == 0) return 0;
    h.layer = 4 - layer_code;
    const int32_t bitrate_index = static_cast<int32_t>((word >> 12) & 15);
    if (bitrate_index == 15) return 0;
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
    if (bitrate_index == 0) return 0;  // free format is not supported
    h.bitrate = bitrate_table[3 * h.lsf + h.layer - 1][bitrate_index];
    switch (h.layer) {
        case 1:
            h.frame_length = (12000 * h.bitrate / h.sample_rate + h.padding) * 4;
            h.samples_per_frame = 384;
            break;
        case 2:
            h.frame_length = 144000 * h.bitrate / h.sample_rate + h.padding;
            h.samples_per_frame = 1152;
            break;
        default:
            h.frame_length = 144000 * h.bitrate / (h.sample_rate << h.lsf) + h.padding;
            h.samples_per_frame = h.lsf ? 576 : 1152;
            break;
    }
    return 1;
}

}  // namespace zeb
