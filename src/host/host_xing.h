// SPDX-License-Identifier: MIT
// The information frame that encoders put first in a stream: a Layer III frame
// that carries no audio but a "Xing" (VBR) or "Info" (CBR) header, often with a
// LAME extension giving encoder delay and padding, or a Fraunhofer "VBRI" header.
// The host recognises it and never hands it to the decoder as audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host_header.h"

namespace zeb::host {

enum class info_kind { xing, info, vbri };

struct lame_tag {
    std::string encoder;  // the 9-byte version string, e.g. "LAME3.100", trailing spaces cut
    int vbr_method;       // low nibble of the revision byte
    int encoder_delay;    // samples the encoder put before the signal
    int padding;          // samples it appended after the signal
    uint32_t music_length;  // bytes of the stream from this frame to the last audio frame
    bool crc_ok;          // the tag's CRC-16 over the frame up to the CRC field matches
    // Whether delay and padding can be relied on: the CRC matches, or the
    // encoder string names an encoder known to write them.
    bool trusted() const;
};

struct info_frame {
    info_kind kind;
    std::optional<uint32_t> frames;  // audio frames that follow (the info frame excluded)
    std::optional<uint32_t> bytes;   // stream bytes
    std::optional<uint32_t> quality;
    bool has_toc = false;
    std::optional<lame_tag> lame;
};

// Looks for an information frame in the frame of size n at p (header h already
// parsed). Returns nothing when the frame is ordinary audio.
std::optional<info_frame> parse_info_frame(const uint8_t* p, size_t n, const mpeg_header& h);

// CRC-16 as the LAME tag uses it (polynomial 0x8005, reflected, initial value 0).
uint16_t crc16_lame(const uint8_t* p, size_t n);

}  // namespace zeb::host
