// SPDX-License-Identifier: MIT
// Layer III Huffman codes (ISO/IEC 11172-3 Table B.7) as flattened code trees.
//
// A code_tree is a complete binary tree in pre-order, bit-0 subtree first, as
// signed 16-bit entries: an entry >= 0 is a leaf holding the packed value
// (x * 16 + y for the pair tables, v * 8 + w * 4 + x * 2 + y for the quadruple
// tables); an entry < 0 is an inner node whose bit-0 subtree starts at the next
// entry and spans -entry entries, its bit-1 subtree right after that. The empty
// tree of tables 0, 4 and 14 is the single leaf 0: pair (0, 0), no bits read.
#pragma once

#include <cstdint>

namespace zeb {

struct huffman_table {
    int32_t linbits;       // extra bits after an escape value 15 (tables 16..31)
    const int16_t* tree;   // code_tree
    int32_t entries;       // entries of the tree, 2n - 1 for n codewords
};

// Indexed by table_select; tables 16..23 and 24..31 share one tree each.
extern const huffman_table huffman_tables[32];
// Indexed by count1table_select: quadruple table A, then B (linbits 0).
extern const huffman_table count1_tables[2];

}  // namespace zeb
