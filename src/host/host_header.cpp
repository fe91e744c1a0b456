// SPDX-License-Identifier: MIT
#include "host_header.h"

namespace zeb::host {

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][bitrate_index] (ISO/IEC 11172-3 and
// 13818-3 header tables); index 0 is free format, 15 is forbidden.
constexpr int16_t bitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

// Hz by [version][sampling_frequency code].
constexpr int32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

// Reads exactly four bytes, so the caller must have them in hand. The reserved codes are rejected
// before h is written, so an invalid result leaves h as it was.
header_status parse_header(const uint8_t* p, mpeg_header& h) {
    const uint32_t w = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    // The sync pattern is the top 11 bits, all set.
    if ((w & 0xFFE00000u) != 0xFFE00000u) return header_status::invalid;
    const uint32_t version_code = (w >> 19) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const uint32_t layer_code = (w >> 17) & 3;     // 0 reserved, 1 III, 2 II, 3 I
    const uint32_t bitrate_index = (w >> 12) & 15;
    const uint32_t rate_code = (w >> 10) & 3;
    // These checks also guard the tables: bit-rate index 15 and rate code 3 would index past their
    // rows, and layer code 0 would give layer 4.
    if (version_code == 1 || layer_code == 0 || bitrate_index == 15 || rate_code == 3) {
        return header_status::invalid;
    }
    h.version = version_code == 3 ? mpeg_version::mpeg1
              : version_code == 2 ? mpeg_version::mpeg2
                                  : mpeg_version::mpeg25;
    h.layer = 4 - static_cast<int>(layer_code);
    // The bit is inverted: 0 means that a CRC follows.
    h.crc_present = ((w >> 16) & 1) == 0;
    h.bitrate_index = static_cast<int>(bitrate_index);
    h.padding = static_cast<int>((w >> 9) & 1);
    h.private_bit = ((w >> 8) & 1) != 0;
    h.mode = static_cast<channel_mode>((w >> 6) & 3);
    h.mode_extension = static_cast<int>((w >> 4) & 3);
    h.copyright = ((w >> 3) & 1) != 0;
    h.original = ((w >> 2) & 1) != 0;
    h.emphasis = static_cast<int>(w & 3);
    h.channels = h.mode == channel_mode::mono ? 1 : 2;
    // The enumerator order of mpeg_version doubles as the row index of rates, so the two must
    // change together.
    const int v = static_cast<int>(h.version);
    const bool lsf = h.version != mpeg_version::mpeg1;
    h.sample_rate = rates[v][rate_code];
    h.samples_per_frame = h.layer == 1 ? 384 : (h.layer == 3 && lsf) ? 576 : 1152;
    h.bitrate = bitrates[lsf ? 1 : 0][h.layer - 1][bitrate_index];
    // Every other field is filled in by now. The length stays 0 until learn_free_format_slots and
    // set_free_format_slots supply it.
    if (bitrate_index == 0) {
        h.frame_length = 0;
        return header_status::free_format;
    }
    // Slot arithmetic of the standard: Layer I counts 4-byte slots.
    if (h.layer == 1) {
        // Padding is one slot, so it is added before the multiplication by 4: 384 kbit/s at 44.1
        // kHz gives 104 slots, 416 bytes, or 420 padded.
        h.frame_length = (12000 * h.bitrate / h.sample_rate + h.padding) * 4;
    } else {
        // Multiplying before dividing keeps the precision: MPEG-1 Layer III at 128 kbit/s and 44.1
        // kHz gives 417 bytes, or 418 padded.
        h.frame_length = h.samples_per_frame / 8 * 1000 * h.bitrate / h.sample_rate + h.padding;
    }
    return header_status::valid;
}

int free_format_max_slots(const mpeg_header& h) {
    const bool lsf = h.version != mpeg_version::mpeg1;
    const int top = bitrates[lsf ? 1 : 0][h.layer - 1][14];
    if (h.layer == 1) return 12000 * top / h.sample_rate;
    return h.samples_per_frame / 8 * 1000 * top / h.sample_rate;
}

int shortest_frame(const mpeg_header& h) {
    // A free-format header must have been through set_free_format_slots first, since its length is
    // 0 until then.
    if (h.bitrate_index == 0) return h.frame_length - h.padding * slot_bytes(h);
    const bool lsf = h.version != mpeg_version::mpeg1;
    const int low = bitrates[lsf ? 1 : 0][h.layer - 1][1];
    if (h.layer == 1) return 12000 * low / h.sample_rate * 4;
    return h.samples_per_frame / 8 * 1000 * low / h.sample_rate;
}

void set_free_format_slots(mpeg_header& h, int slots) {
    // The bit-rate index stays 0, which is how shortest_frame still recognises the header as free
    // format.
    h.frame_length = (slots + h.padding) * slot_bytes(h);
    const long long per_slot = h.layer == 1 ? 12000 : h.samples_per_frame / 8 * 1000;
    // Rounded: 326 slots of Layer III at 44.1 kHz are 99.8 kbit/s, a 100 kbit/s stream.
    h.bitrate = static_cast<int>((2LL * slots * h.sample_rate + per_slot) / (2 * per_slot));
}

// Tries each distance from the smallest frame upwards, and the nearest matching header wins. A
// result of 0 cannot be mistaken for a length, because the smallest distance leaves several slots
// even after padding is taken off.
int learn_free_format_slots(const uint8_t* p, size_t n, const mpeg_header& h) {
    const size_t slot = static_cast<size_t>(slot_bytes(h));
    const size_t longest = static_cast<size_t>(free_format_max_slots(h) + h.padding) * slot;
    // The header, CRC word and what every frame of the layer carries first:
    // Layer III side information, the Layer I allocation of one channel, the
    // smallest Layer II allocation.
    const bool lsf = h.version != mpeg_version::mpeg1;
    const size_t fixed = h.layer == 3 ? (lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32))
                       : h.layer == 1 ? 16
                                      : 4;
    const size_t shortest = 4 + (h.crc_present ? 2 : 0) + fixed;
    // The second bound keeps the four bytes that parse_header reads within n.
    for (size_t d = shortest; d <= longest && d + 4 <= n; ++d) {
        if (d % slot != 0) continue;
        mpeg_header o{};
        if (parse_header(p + d, o) == header_status::free_format && same_stream(h, o)) {
            // The distance includes this frame's own padding, which varies from frame to frame:
            // 418 bytes with padding set means 417 slots.
            return static_cast<int>(d / slot) - h.padding;
        }
    }
    return 0;
}

// Bit rate and channel mode are left out, so variable bit rate and a switch between mono and
// stereo do not split a stream.
bool same_stream(const mpeg_header& a, const mpeg_header& b) {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate;
}

const char* version_name(mpeg_version v) {
    switch (v) {
        case mpeg_version::mpeg1: return "MPEG-1";
        case mpeg_version::mpeg2: return "MPEG-2";
        case mpeg_version::mpeg25: return "MPEG-2.5";
    }
    return "?";
}

const char* channel_mode_name(channel_mode m) {
    switch (m) {
        case channel_mode::stereo: return "stereo";
        case channel_mode::joint_stereo: return "joint stereo";
        case channel_mode::dual_channel: return "dual channel";
        case channel_mode::mono: return "mono";
    }
    // Not reached for a mode set by parse_header, whose two bits always match one of the four
    // enumerators.
    return "?";
}

}  // namespace zeb::host
