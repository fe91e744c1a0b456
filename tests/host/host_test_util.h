// SPDX-License-Identifier: MIT
// Builders of synthetic input for the host-module tests: frames with a given
// header and filler payload, tags, and the LAME information frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host_header.h"

namespace zeb_cli_test {

using bytes = std::vector<uint8_t>;

inline void append(bytes& to, const bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A frame whose header is word; the payload is fill (never sync-like).
inline bytes frame(uint32_t word, uint8_t fill = 0x11) {
    const uint8_t hdr[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    zeb::host::mpeg_header h{};
    zeb::host::parse_header(hdr, h);
    bytes f(std::max<size_t>(static_cast<size_t>(h.frame_length), 8), fill);
    for (int i = 0; i < 4; ++i) f[static_cast<size_t>(i)] = hdr[i];
    return f;
}

inline bytes frames(uint32_t word, int n, uint8_t fill = 0x11) {
    bytes out;
    for (int i = 0; i < n; ++i) append(out, frame(word, fill));
    return out;
}

// ID3v2.major tag with a body of body_size bytes (filled with sync-like bytes,
// which must never be taken for frames).
inline bytes id3v2(size_t body_size, int major = 3, bool footer = false) {
    bytes t = {'I', 'D', '3', uint8_t(major), 0, uint8_t(footer ? 0x10 : 0)};
    for (int s = 21; s >= 0; s -= 7) t.push_back(uint8_t((body_size >> s) & 0x7F));
    for (size_t i = 0; i < body_size; ++i) t.push_back(i % 2 ? 0xFB : 0xFF);
    if (footer) {
        bytes f(t.begin(), t.begin() + 10);
        f[0] = '3', f[1] = 'D', f[2] = 'I';
        append(t, f);
    }
    return t;
}

inline bytes id3v1() {
    bytes t(128, 0);
    t[0] = 'T', t[1] = 'A', t[2] = 'G';
    return t;
}

inline void put_le32(bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// APE tag with items of item_bytes; with_header adds the 32-byte header (APEv2).
inline bytes ape(size_t item_bytes, bool with_header) {
    auto block = [&](bool is_header) {
        bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        put_le32(b, with_header ? 2000 : 1000);
        put_le32(b, uint32_t(item_bytes + 32));
        put_le32(b, 1);
        put_le32(b, (with_header ? 0x80000000u : 0) | (is_header ? 0x20000000u : 0));
        b.insert(b.end(), 8, 0);
        return b;
    };
    bytes t;
    if (with_header) t = block(true);
    for (size_t i = 0; i < item_bytes; ++i) t.push_back(i % 2 ? 0xFB : 0xFF);
    append(t, block(false));
    return t;
}

// Xing/Info frame with a LAME extension, as LAME writes it for MPEG-1 Layer III.
bytes lame_info_frame(uint32_t word, uint32_t frames, int delay, int padding, bool good_crc = true,
                      const char* encoder = "LAME3.100", const char* magic = "Info");

}  // namespace zeb_cli_test
