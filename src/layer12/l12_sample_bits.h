// SPDX-License-Identifier: MIT
// Sample codes by position: once a frame's allocation has fixed where every code
// of a time slot (Layer I) or granule (Layer II) lies, each code is read on its
// own with one eight-byte load at its byte, so the codes carry no dependency on
// each other and the loops no refill branch.
//
// An eight-byte load must lie inside the span. A block (the slots of a Layer I
// frame, or the four granules of a Layer II part) whose loads would reach past
// the span's end reads instead from a zero-padded copy of the span's last
// bytes, made once per frame on first use. The caller guarantees that every
// code bit lies inside the span (the frame's size check), so the padding only
// ever fills bits that are shifted out.
#pragma once

#include <cstdint>
#include <cstring>

#include "stream/bit_reader.h"

namespace zeb {

struct sample_bits {
    // Longest block: four Layer II granules of 32 subbands, two channels and
    // three 16-bit codes (a Layer I frame, 12 slots of 32 x 2 codes of at most
    // 15 bits, is shorter).
    static constexpr int32_t max_block_bits = 4 * 32 * 2 * 3 * 16;
    // Tail bytes copied: a block that reaches into the last 7 bytes starts no
    // more than max_block_bits / 8 - 1 bytes before them.
    static constexpr int32_t tail_bytes = max_block_bits / 8 + 8;

    const uint8_t* base;
    int32_t size;
    int32_t tail_from;  // span index of tail[0]; -1 until the copy is made
    int32_t first_byte; // the first byte that holds code bits
    alignas(8) uint8_t tail[tail_bytes + 8];
};

// A view of the reader's span for code bits from the reader's position on.
inline void sample_bits_open(sample_bits& s, const bit_reader& r) {
    s.base = r.base;
    s.size = r.size;
    s.tail_from = -1;
    s.first_byte = r.byte;
}

// Where the block of `bits` bits (at most max_block_bits) starting at span bit
// `first` is read: returns the bytes to index and sets *at to the block's first
// bit relative to them. Every bit of the block must lie inside the span, and
// first must not lie before the view's first byte.
inline const uint8_t* sample_block(sample_bits& s, int64_t first, int32_t bits, int64_t* at) {
    const int64_t last_load = (first + (bits > 0 ? bits - 1 : 0)) >> 3;
    if (last_load + 8 <= s.size) {
        *at = first;
        return s.base;
    }
    if (s.tail_from < 0) {
        int32_t from = s.size - sample_bits::tail_bytes;
        if (from < s.first_byte) from = s.first_byte;
        if (from > s.size) from = s.size;
        const int32_t n = s.size - from;
        std::memcpy(s.tail, s.base + from, static_cast<size_t>(n));
        std::memset(s.tail + n, 0, 8);  // as far as a load from the last byte reaches
        s.tail_from = from;
    }
    *at = first - int64_t{s.tail_from} * 8;
    return s.tail;
}

// The field of `width` bits (1..57) at bit `at` of p; mask is 2^width - 1.
inline uint64_t sample_field(const uint8_t* p, int64_t at, int32_t width, uint64_t mask) {
    return (load_be64(p + (at >> 3)) >> (64 - width - static_cast<int32_t>(at & 7))) & mask;
}

}  // namespace zeb
