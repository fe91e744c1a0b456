// SPDX-License-Identifier: MIT
#include "host/host_test_util.h"

#include <cstring>

#include "host_xing.h"

namespace zeb_cli_test {

// Starts from a zero-filled frame, finds the tag's place from the parsed header, fills in the
// fields and computes the CRC last, because it covers the bytes written before it.
bytes lame_info_frame(uint32_t word, uint32_t frames, int delay, int padding, bool good_crc, const char* encoder,
                      const char* magic) {
    bytes f = frame(word, 0);
    zeb::host::mpeg_header h{};
    zeb::host::parse_header(f.data(), h);
    const size_t side = h.version == zeb::host::mpeg_version::mpeg1 ? (h.channels == 2 ? 32 : 17)
                                                                    : (h.channels == 2 ? 17 : 9);
    size_t at = 4 + side;
    std::memcpy(&f[at], magic, 4);
    const uint32_t fields[2] = {0x0000000F, frames};
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 4; ++i) f[at + 4 + 4 * size_t(k) + size_t(i)] = uint8_t(fields[k] >> (24 - 8 * i));
    }
    at += 8 + 4 + 4 + 100 + 4;  // magic, flags, frames, bytes, TOC, quality
    std::memcpy(&f[at], encoder, std::strlen(encoder));
    // Delay and padding share three bytes, 12 bits each: 576 and 1100 (0x240, 0x44C) become 24 04
    // 4C. Values above 4095 do not fit.
    f[at + 21] = uint8_t(delay >> 4);
    f[at + 22] = uint8_t(((delay & 15) << 4) | (padding >> 8));
    f[at + 23] = uint8_t(padding);
    const uint16_t crc = zeb::host::crc16_lame(f.data(), at + 34);
    f[at + 34] = uint8_t(crc >> 8);
    // Inverting the low byte guarantees a mismatch with the computed CRC.
    f[at + 35] = uint8_t(good_crc ? crc : ~crc);
    return f;
}

}  // namespace zeb_cli_test
