// SPDX-License-Identifier: MIT
// MSB-first bit reader shared by all three layers.
//
// Bounds: the reader knows the span it may read, [base, base + size). The reading
// position is the byte index `byte` (relative to base) plus `bit_offset` (0..7).
// Bytes outside the span read as zero, so a damaged frame that asks for more bits
// than it holds gets zeros instead of reading foreign memory, and the position may
// run past the end without ever forming an out-of-range pointer. An intact frame
// never returns bits from beyond its span, so the zeros cannot change its result.
// The common case (all loaded bytes inside the span) is one predictable branch.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zeb {

// The eight bytes at p as one word in the stream's bit order (p[0] in bits
// 63..56), on processors of either byte order.
// WebAssembly has no byte swap: clang builds it of 22 shifts, masks and ors,
// where one byte swizzle of a vector does it (a swizzle by constant indices
// rather than a shuffle, whose byte mask V8 builds anew at every use).
inline uint64_t load_be64(const uint8_t* p) {
#if defined(__wasm_simd128__)
    const v128_t order = wasm_i8x16_const(7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15);
    return static_cast<uint64_t>(wasm_i64x2_extract_lane(wasm_i8x16_swizzle(wasm_v128_load64_zero(p), order), 0));
#else
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return w;
#else
    return __builtin_bswap64(w);
#endif
#endif
}

struct bit_reader {
    int32_t bit_offset;     // bits of the current byte already consumed, MSB first
    int32_t byte;           // current byte, as an index from base
    const uint8_t* base;    // first byte of the readable span
    int32_t size;           // readable bytes from base on; the rest read as zero
};

inline void bits_init(bit_reader& r, const uint8_t* base, int32_t size) {
    r.bit_offset = 0;
    r.byte = 0;
    r.base = base;
    r.size = size > 0 ? size : 0;
}

// Byte at index i of the span, zero outside it.
inline uint32_t bits_byte_at(const bit_reader& r, int32_t i) {
    return static_cast<uint32_t>(i) < static_cast<uint32_t>(r.size) ? r.base[i] : 0u;
}

// Advances by n bits (n may be negative): floor division keeps bit_offset in 0..7.
inline void bits_advance(bit_reader& r, int32_t n) {
    const int32_t t = r.bit_offset + n;
    r.byte += t >> 3;  // arithmetic shift: floor for negative t
    r.bit_offset = t & 7;
}

// Next n bits, 0 <= n <= 17, first bit most significant. n = 0 touches nothing.
inline uint32_t read_bits(bit_reader& r, int32_t n) {
    if (n == 0) return 0;
    const int32_t i = r.byte;
    uint32_t w;
    if (i >= 0 && i + 3 <= r.size) {
        const uint8_t* p = r.base + i;
        w = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    } else {
        w = (bits_byte_at(r, i) << 16) | (bits_byte_at(r, i + 1) << 8) | bits_byte_at(r, i + 2);
    }
    w = (w << r.bit_offset) & 0xFFFFFFu;
    bits_advance(r, n);
    return w >> (24 - n);
}

// Next n bits, 0 <= n <= 8.
inline uint32_t read_bits_short(bit_reader& r, int32_t n) {
    const int32_t i = r.byte;
    uint32_t b0, b1;
    if (i >= 0 && i + 2 <= r.size) {
        b0 = r.base[i];
        b1 = r.base[i + 1];
    } else {
        b0 = bits_byte_at(r, i);
        b1 = bits_byte_at(r, i + 1);
    }
    const uint32_t v = ((b0 << r.bit_offset) & 0xFFu) | (b1 >> (8 - r.bit_offset));
    bits_advance(r, n);
    return (v << n) >> 8;
}

inline uint32_t read_bit(bit_reader& r) {
    const uint32_t v = ((bits_byte_at(r, r.byte) << r.bit_offset) & 0xFFu) >> 7;
    bits_advance(r, 1);
    return v;
}

// The whole current byte; used only at bit offset 0.
inline uint32_t read_byte(bit_reader& r) {
    const uint32_t v = bits_byte_at(r, r.byte);
    r.byte += 1;
    return v;
}

// Current position rounded up to a whole byte, as an index from base.
inline int32_t byte_position(const bit_reader& r) {
    return r.byte + (r.bit_offset != 0 ? 1 : 0);
}

inline int32_t bits_to_boundary(const bit_reader& r) {
    return (8 - r.bit_offset) & 7;
}

// Skips n >= 0 bits without reading memory.
inline void skip_bits(bit_reader& r, int32_t n) {
    bits_advance(r, n);
}

// Reading position in bits from base.
inline int64_t bit_position(const bit_reader& r) {
    return int64_t{r.byte} * 8 + r.bit_offset;
}

}  // namespace zeb
