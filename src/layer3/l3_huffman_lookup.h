// SPDX-License-Identifier: MIT
// Multi-bit lookup tables for the Layer III Huffman codes, built once from the
// code trees: one lookup of the next `bits` bits decodes every codeword of at
// most that length; a longer one takes a second lookup in a sub-table of the
// entry. Both give exactly the tree walk's value and bit count.
#pragma once

#include <cstdint>

namespace zeb {

// Entry of a lookup table:
//   leaf:      value (bits 0..7) | codeword length in bits (bits 8..12)
//   sub-table: huffman_sub_flag | sub-table width (bits 16..20) | start of the
//              sub-table, counted from the first level's first entry (bits 0..15)
inline constexpr uint32_t huffman_sub_flag = 0x80000000u;

struct huffman_lookup {
    const uint32_t* table;  // first level: 1 << bits entries
    int32_t bits;           // first-level width, 1..9
    int32_t linbits;
};

// Indexed by table_select, and by count1table_select; filled by build_huffman_lookups.
extern huffman_lookup huffman_lookups[32];
extern huffman_lookup count1_lookups[2];

void build_huffman_lookups();

// Decodes the codeword at the top of `window` (the next stream bit is bit 63;
// at least 19 bits valid). Returns the leaf value; `length` gets the codeword's bits.
inline uint32_t huffman_decode(const huffman_lookup& h, uint64_t window, int32_t& length) {
    uint32_t e = h.table[window >> (64 - h.bits)];
    if (e & huffman_sub_flag) [[unlikely]] {
        const int32_t width = static_cast<int32_t>((e >> 16) & 31);
        e = h.table[(e & 0xFFFFu) + ((window << h.bits) >> (64 - width))];
    }
    length = static_cast<int32_t>((e >> 8) & 31);
    return e & 0xFFu;
}

}  // namespace zeb
