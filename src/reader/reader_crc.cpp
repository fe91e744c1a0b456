// SPDX-License-Identifier: MIT
#include "reader_crc.h"

#include <algorithm>
#include <cstring>

namespace zeb::reader {

namespace {

constexpr size_t header_bits = 32;
constexpr size_t crc_word_bits = 16;

// Layer III side information in bytes.
size_t side_info_bytes(const host::mpeg_header& h) {
    const bool mpeg1 = h.version == host::mpeg_version::mpeg1;
    return mpeg1 ? (h.channels == 2 ? 32 : 17) : (h.channels == 2 ? 17 : 9);
}

// Subbands coded for each channel: up to the joint-stereo bound.
int stereo_bound(const host::mpeg_header& h, int subbands) {
    if (h.channels == 1) return 0;
    if (h.mode != host::channel_mode::joint_stereo) return subbands;
    return std::min(subbands, 4 * (h.mode_extension + 1));
}

// Layer II allocation tables as far as the CRC needs them: the subbands and
// the width of each subband's allocation code.
struct layer2_table {
    int subbands;
    int wide, middle;  // subbands [0, wide) have 4-bit codes, [wide, middle) 3-bit, the rest 2-bit
};
constexpr layer2_table layer2_tables[5] = {
    {27, 11, 23},  // MPEG-1, 56-80 kbit/s per channel (and more at 48 kHz)
    {30, 11, 23},  // MPEG-1, 96 kbit/s per channel and more
    {8, 2, 8},     // MPEG-1, up to 48 kbit/s per channel
    {12, 2, 12},   // the same at 32 kHz
    {30, 4, 11},   // MPEG-2 and MPEG-2.5
};

const layer2_table& layer2_table_of(const host::mpeg_header& h) {
    if (h.version != host::mpeg_version::mpeg1) return layer2_tables[4];
    const int per_channel = h.bitrate / h.channels;
    if (per_channel <= 48) return layer2_tables[h.sample_rate == 32000 ? 3 : 2];
    if (per_channel <= 80 || h.sample_rate == 48000) return layer2_tables[0];
    return layer2_tables[1];
}

int code_bits(const layer2_table& t, int sb) { return sb < t.wide ? 4 : sb < t.middle ? 3 : 2; }

uint32_t bits_at(const uint8_t* p, size_t pos, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((p[pos >> 3] >> (7 - (pos & 7))) & 1u);
    return v;
}

// Layer II: the allocation codes, and a 2-bit selection per channel of each
// subband with a nonzero code. The allocation must be present to be read.
int64_t layer2_bits(const host::mpeg_header& h, const uint8_t* frame, size_t bytes) {
    const layer2_table& t = layer2_table_of(h);
    const int bound = stereo_bound(h, t.subbands);
    const size_t start = header_bits + crc_word_bits;
    const size_t avail = bytes * 8;
    size_t pos = start;
    int selections = 0;
    for (int sb = 0; sb < t.subbands; ++sb) {
        const int n = code_bits(t, sb);
        const int coded = sb < bound ? 2 : 1;
        for (int ch = 0; ch < coded; ++ch) {
            if (pos + static_cast<size_t>(n) > avail) return -1;
            const bool allocated = bits_at(frame, pos, n) != 0;
            pos += static_cast<size_t>(n);
            // A joint subband's one code serves both channels, each with a selection.
            if (allocated) selections += (sb >= bound && h.channels == 2) ? 2 : 1;
        }
    }
    return static_cast<int64_t>(pos - start) + 2 * selections;
}

}  // namespace

uint16_t crc16_bits(uint16_t crc, const uint8_t* p, size_t first, size_t bits) {
    for (size_t i = first; i < first + bits; ++i) {
        const unsigned bit = (p[i >> 3] >> (7 - (i & 7))) & 1u;
        const bool feedback = ((crc >> 15) & 1u) != bit;
        crc = static_cast<uint16_t>(crc << 1);
        if (feedback) crc ^= 0x8005;
    }
    return crc;
}

int64_t crc_protected_bits(const host::mpeg_header& h, const uint8_t* frame, size_t bytes) {
    int64_t bits = 0;
    switch (h.layer) {
        case 1: {
            const int bound = h.channels == 1 ? 32 : stereo_bound(h, 32);
            bits = 4 * (h.channels == 1 ? 32 : 2 * bound + (32 - bound));
            break;
        }
        case 2: bits = layer2_bits(h, frame, bytes); break;
        default: bits = static_cast<int64_t>(side_info_bytes(h)) * 8; break;
    }
    if (bits < 0 || static_cast<size_t>(bits) + header_bits + crc_word_bits > bytes * 8) return -1;
    return bits;
}

bool crc_matches(const host::mpeg_header& h, const uint8_t* frame, size_t bytes) {
    const int64_t bits = crc_protected_bits(h, frame, bytes);
    if (bits < 0) return false;
    uint16_t crc = crc16_bits(0xFFFF, frame, 16, 16);
    crc = crc16_bits(crc, frame, header_bits + crc_word_bits, static_cast<size_t>(bits));
    return crc == ((frame[4] << 8) | frame[5]);
}

void clear_frame_fields(const host::mpeg_header& h, uint8_t* frame, size_t bytes) {
    const size_t start = 6;
    if (bytes <= start) return;
    const size_t end = h.layer == 3 ? std::min(bytes, start + side_info_bytes(h)) : bytes;
    std::memset(frame + start, 0, end - start);
}

}  // namespace zeb::reader
