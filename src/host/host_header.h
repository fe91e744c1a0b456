// SPDX-License-Identifier: MIT
// Host-side MPEG audio frame header parser: enough to split a byte stream into
// frames, describe it, and find the Xing/LAME frame. Independent of the decoding
// core, which has its own parser; this one only has to agree with it on which
// words are headers and how long their frames are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb::host {

enum class mpeg_version { mpeg1, mpeg2, mpeg25 };

enum class channel_mode { stereo = 0, joint_stereo = 1, dual_channel = 2, mono = 3 };

struct mpeg_header {
    mpeg_version version;
    int layer;              // 1, 2 or 3
    bool crc_present;       // a 16-bit CRC word follows the header
    int bitrate_index;      // 0 (free format) .. 14
    int bitrate;            // kbit/s; free format: 0 until measured
    int sample_rate;        // Hz
    int padding;            // 0 or 1
    bool private_bit;
    channel_mode mode;
    int mode_extension;
    bool copyright;
    bool original;
    int emphasis;           // 0 none, 1 50/15 us, 3 CCITT J.17
    int channels;           // 1 or 2
    int samples_per_frame;  // per channel: 384, 576 or 1152
    int frame_length;       // bytes, header included; free format: 0 until measured
};

enum class header_status {
    valid,        // a decodable header; every field is set
    free_format,  // a well-formed header with bit-rate index 0: its length is the distance to the next
    invalid,
};

// Parses the four bytes at p.
header_status parse_header(const uint8_t* p, mpeg_header& h);

// Whether two headers can belong to one stream: same version, layer and rate.
bool same_stream(const mpeg_header& a, const mpeg_header& b);

// Free format: a frame is (slots + padding) slots long (4-byte slots in Layer I,
// bytes otherwise), the slots fixed for the stream. The largest frame allowed is
// the one at the layer's top bit rate, as the decoder bounds it.
int free_format_max_slots(const mpeg_header& h);
// The shortest frame a stream of h's version, layer and rate can have (bytes,
// padding aside): the lowest bit rate's, or a free-format header's own length.
int shortest_frame(const mpeg_header& h);
// Gives a free-format header its length and measured bit rate (kbit/s, rounded).
void set_free_format_slots(mpeg_header& h, int slots);
inline int slot_bytes(const mpeg_header& h) { return h.layer == 1 ? 4 : 1; }
// Learns the slots of the free-format header at p (n bytes readable from p) from
// the distance to the next header of its stream (same version, layer, sampling
// rate, bit-rate index 0), searched from the layer's smallest frame (as the
// decoder has it) up to the largest; 0 when there is none within the n bytes.
int learn_free_format_slots(const uint8_t* p, size_t n, const mpeg_header& h);

// Output bytes one frame needs from the decoder (64-bit samples).
inline int output_bytes(const mpeg_header& h) { return h.samples_per_frame * h.channels * 8; }

// Largest output of one frame: 1152 samples x 2 channels x 8 bytes.
inline constexpr int max_frame_output_bytes = 1152 * 2 * 8;

const char* version_name(mpeg_version v);     // "MPEG-1", "MPEG-2", "MPEG-2.5"
const char* channel_mode_name(channel_mode m);  // "stereo", "joint stereo", ...

}  // namespace zeb::host
