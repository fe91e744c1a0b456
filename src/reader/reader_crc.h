// SPDX-License-Identifier: MIT
// Error protection: the CRC-16 word a frame carries after its header when the
// protection bit is clear, over the header's last two bytes and the fields its
// layer protects (Layer I: the bit allocation; Layer II: the bit allocation and
// the scale-factor selection; Layer III: the side information).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_header.h"

namespace zeb::reader {

// CRC-16, polynomial 0x8005 (x^16 + x^15 + x^2 + 1), over `bits` bits of p from
// bit `first` on (most significant bit first), continuing from crc.
uint16_t crc16_bits(uint16_t crc, const uint8_t* p, size_t first, size_t bits);

// Bits after the CRC word that the CRC covers in this frame (bytes of it are
// present), or -1 when the frame cannot hold them (a damaged frame).
int64_t crc_protected_bits(const host::mpeg_header& h, const uint8_t* frame, size_t bytes);

// Whether a frame with a CRC word has the CRC of its protected bits.
bool crc_matches(const host::mpeg_header& h, const uint8_t* frame, size_t bytes);

// Clears the fields after the header and CRC word that steer the decoding
// (Layer III side information; Layer I and II everything), so that the frame
// decodes to silence; Layer III main data stays for the frames that read it.
void clear_frame_fields(const host::mpeg_header& h, uint8_t* frame, size_t bytes);

}  // namespace zeb::reader
