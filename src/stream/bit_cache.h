// SPDX-License-Identifier: MIT
// A 64-bit bit cache over a bit_reader's span, for the decoding loops that read
// many short fields: the next bits of the stream left-aligned in one word,
// topped up a whole word at a time, so a field costs a shift instead of a
// bounds-checked three-byte load.
//
// Refilling inside the span is one eight-byte load: its bits below the whole
// bytes taken are the stream's next bits, so the next load ORs the same bits
// over them. Near the span's end it loads bytewise, with zeros beyond the span,
// exactly as the reader does.
#pragma once

#include <cstdint>
#include <cstring>

#include "stream/bit_reader.h"

namespace zeb {

struct bit_cache {
    uint64_t window;       // next n bits of the stream, the next one in bit 63
    int32_t n;             // valid bits in window, 0..63
    int32_t pos;           // next byte to load, as an index from base
    const uint8_t* base;   // the reader's span
    int32_t size;
    int32_t word_end;      // positions below it can load a whole word: max(size - 7, 0)
};

// A cache standing where the reader stands (any bit offset).
inline bit_cache cache_open(const bit_reader& r) {
    bit_cache c{0, 0, r.byte, r.base, r.size, r.size > 7 ? r.size - 7 : 0};
    if (r.bit_offset != 0) {
        const uint64_t b = static_cast<uint32_t>(c.pos) < static_cast<uint32_t>(c.size) ? c.base[c.pos] : 0u;
        c.n = 8 - r.bit_offset;
        c.window = b << (56 + r.bit_offset);
        ++c.pos;
    }
    return c;
}

// Tops the window up to at least 56 valid bits.
inline void cache_refill(bit_cache& c) {
    // One unsigned comparison: a negative position is out of range too.
    if (static_cast<uint32_t>(c.pos) < static_cast<uint32_t>(c.word_end)) [[likely]] {
        const uint64_t w = load_be64(c.base + c.pos);
        const int32_t bytes = (63 - c.n) >> 3;
        c.window |= w >> c.n;
        c.pos += bytes;
        c.n += 8 * bytes;
    } else {
        while (c.n <= 55) {
            const uint64_t b = static_cast<uint32_t>(c.pos) < static_cast<uint32_t>(c.size) ? c.base[c.pos] : 0u;
            c.window |= b << (56 - c.n);
            ++c.pos;
            c.n += 8;
        }
    }
}

// The next `bits` bits (0..32) without moving; at least that many must be valid.
inline uint32_t cache_peek(const bit_cache& c, int32_t bits) {
    return static_cast<uint32_t>((c.window >> 1) >> (63 - bits));
}

// The same for 1..32 bits: one shift.
inline uint32_t cache_peek_some(const bit_cache& c, int32_t bits) {
    return static_cast<uint32_t>(c.window >> (64 - bits));
}

inline void cache_skip(bit_cache& c, int32_t bits) {
    c.window <<= bits;
    c.n -= bits;
}

// Reads `bits` bits (0..32), refilling first when the window holds fewer.
inline uint32_t cache_read(bit_cache& c, int32_t bits) {
    if (c.n < bits) cache_refill(c);
    const uint32_t v = cache_peek(c, bits);
    cache_skip(c, bits);
    return v;
}

// The reading position in bits from base: what has been consumed.
inline int64_t cache_position(const bit_cache& c) {
    return int64_t{c.pos} * 8 - c.n;
}

// Puts the reader where the cache has read to.
inline void cache_close(const bit_cache& c, bit_reader& r) {
    const int64_t p = cache_position(c);
    r.byte = static_cast<int32_t>(p >> 3);
    r.bit_offset = static_cast<int32_t>(p & 7);
}

}  // namespace zeb
