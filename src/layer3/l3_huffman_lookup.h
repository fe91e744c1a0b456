// SPDX-License-Identifier: MIT
// Multi-bit lookup tables for the Layer III Huffman codes, built once from the
// code trees: one lookup of the next `bits` bits decodes every codeword of at
// most that length; a longer one takes a second lookup in a sub-table of the
// entry. Both give exactly the tree walk's value and bit count.
#pragma once

#include <cstdint>

namespace zeb {

// Entry of a lookup table:
//   leaf:      codeword and sign bits (bits 0..5) | codeword length in bits
//              (bits 6..10) | the pair flags below (bits 11..14) | value
//              (bits 16..23)
//   sub-table: huffman_sub_flag | sub-table width (bits 16..20) | start of the
//              sub-table, counted from the first level's first entry (bits 0..15)
// The sign bits are one per nonzero value of the pair or quadruple; for an
// escape they follow the linbits and are not counted. The bit count sits at the
// bottom so that the entry itself is the shift that moves the bit cache on.
inline constexpr uint32_t huffman_sub_flag = 0x80000000u;
inline constexpr uint32_t huffman_x_flag = 1u << 11;    // pair: x != 0
inline constexpr uint32_t huffman_y_flag = 1u << 12;    // pair: y != 0
inline constexpr uint32_t huffman_x15_flag = 1u << 13;  // pair: x is 15 (an escape where the table has linbits)
inline constexpr uint32_t huffman_y15_flag = 1u << 14;  // pair: y is 15

struct huffman_lookup {
    const uint32_t* table;  // first level: 1 << bits entries
    int32_t bits;           // first-level width, 1..9
    int32_t linbits;
    int32_t longest;        // longest codeword and sign bits of any leaf (no linbits)
};

// Indexed by table_select, and by count1table_select; filled by build_huffman_lookups.
extern huffman_lookup huffman_lookups[32];
extern huffman_lookup count1_lookups[2];

// Quadruples with their sign bits in one lookup, by count1table_select and the
// next 10 stream bits (a codeword of at most 6 bits and up to 4 signs):
// bits 0..3 hold the codeword and sign bits, bits 6..13 the four values in
// stream order, two bits each from bit 6 up: 0 for 0, 1 for +1, 2 for -1
// (bits 4 and 5 are zero, so that the entry is the shift of the bit cache).
extern uint16_t count1_joint[2][1024];

// The spectrum loop's pair lookups, by table_select: one first level each, in
// one of the forms below, where the pair may need the generic lookup instead
// (huffman_lookups[t], the entry there is a leaf as above).
//   pair_signed (tables without linbits whose codes are short): a pair with its
//     sign bits decoded in one 16-bit entry: the codeword and sign bits (bits
//     0..5) | the signed pair (bits 6..13): 16 a + b for the codes a = 2 |x| +
//     (x < 0) and b = 2 |y| + (y < 0), so that (e >> 2) & 0xFF0 is the pair's
//     byte offset in signed_pow43_pairs. signed_slow_flag (bit 15) where the
//     codeword and its signs take more bits than the first level.
//   pair_unsigned (tables 13 and 15) and pair_escape, pair_escape_long (tables
//     with linbits; pair_escape where a pair with its linbits takes at most 28
//     bits, so that two fit one refill of the bit cache to 56 bits):
//     huffman_lookups' leaf entries, whose bit count for the escape forms also
//     holds the linbits of each escape value of the pair. pair_slow_flag (bit
//     31) where the codeword is longer than the first level, which is
//     pair_wide_bits wide. The tables with linbits get a first level of their
//     own per linbits value.
enum pair_kind : int32_t { pair_signed, pair_unsigned, pair_escape, pair_escape_long };
inline constexpr uint32_t pair_slow_flag = 0x80000000u;
inline constexpr uint32_t signed_slow_flag = 0x8000u;
inline constexpr int32_t pair_wide_bits = 10;

struct pair_lookup {
    const uint32_t* table;  // first level: 1 << bits entries (the other forms)
    const uint16_t* signed_table;  // the same for pair_signed
    int32_t bits;
    int32_t linbits;
    int32_t kind;           // pair_kind
    int32_t longest;        // longest codeword and sign bits (no linbits)
};
extern pair_lookup pair_lookups[32];

void build_huffman_lookups();

// The leaf entry of the codeword at the top of `window` (the next stream bit is
// bit 63; at least 19 bits valid), in a table of first-level width `bits`.
inline uint32_t huffman_entry(const uint32_t* table, int32_t bits, uint64_t window) {
    uint32_t e = table[window >> (64 - bits)];
    if (e & huffman_sub_flag) [[unlikely]] {
        const int32_t width = static_cast<int32_t>((e >> 16) & 31);
        e = table[(e & 0xFFFFu) + ((window << bits) >> (64 - width))];
    }
    return e;
}

// Decodes the codeword at the top of `window` (the next stream bit is bit 63;
// at least 19 bits valid). Returns the leaf value; `length` gets the codeword's bits.
inline uint32_t huffman_decode(const huffman_lookup& h, uint64_t window, int32_t& length) {
    const uint32_t e = huffman_entry(h.table, h.bits, window);
    length = static_cast<int32_t>((e >> 6) & 31);
    return (e >> 16) & 0xFFu;
}

}  // namespace zeb
