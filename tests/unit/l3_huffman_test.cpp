// SPDX-License-Identifier: MIT
// The Layer III code trees against the standard's codeword list.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "layer3/l3_huffman.h"
#include "layer3/l3_huffman_lookup.h"
#include "zeb_mp3/mp3_api.h"
#include "unit/l3_front_support.h"
#include "support/test_data.h"

namespace {

using zeb::count1_tables;
using zeb::huffman_tables;

// Walks a tree along a string of bits; returns the leaf and the bits used, or
// -1 when the bits end before a leaf.
int decode(const int16_t* tree, const std::string& bits, size_t& used) {
    int i = 0;
    used = 0;
    while (tree[i] < 0) {
        if (used == bits.size()) return -1;
        i = bits[used++] == '1' ? i + 1 - tree[i] : i + 1;
    }
    return tree[i];
}

// Entries of the subtree at i, checking every inner node's bit-0 span.
int subtree_size(const int16_t* tree, int i, int limit) {
    if (i >= limit) return limit + 1;  // runs off the array: reported as too big
    if (tree[i] >= 0) return 1;
    const int zero = subtree_size(tree, i + 1, limit);
    if (zero != -tree[i]) return limit + 1;
    return 1 + zero + subtree_size(tree, i + 1 - tree[i], limit);
}

TEST(L3Huffman, EmptyTablesReadNoBits) {
    for (int t : {0, 4, 14}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(huffman_tables[t].linbits, 0);
        EXPECT_EQ(huffman_tables[t].entries, 1);
        size_t used = 99;
        EXPECT_EQ(decode(huffman_tables[t].tree, "", used), 0);
        EXPECT_EQ(used, 0u);
    }
}

TEST(L3Huffman, LinbitsAndSharedTrees) {
    const int linbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (int t = 0; t < 32; ++t) EXPECT_EQ(huffman_tables[t].linbits, linbits[t]) << t;
    for (int t = 17; t < 24; ++t) EXPECT_EQ(huffman_tables[t].tree, huffman_tables[16].tree);
    for (int t = 25; t < 32; ++t) EXPECT_EQ(huffman_tables[t].tree, huffman_tables[24].tree);
}

// Telling codewords, independent of the text file.
TEST(L3Huffman, TellingCodewords) {
    struct row {
        int table;  // table_select, or 100/101 for quadruple table A/B
        const char* code;
        int value;
    };
    const row rows[] = {
        {1, "1", 0x00},   {1, "001", 0x01},         {1, "01", 0x10},     {1, "000", 0x11},
        {3, "11", 0x00},  {3, "01", 0x11},          {3, "000000", 0x22}, {15, "111", 0x00},
        {16, "1", 0x00},  {16, "00000011", 0xFF},   {24, "1111", 0x00},  {24, "0011", 0xFF},
        {100, "1", 0},    {100, "000001", 15},      {100, "000000", 11}, {101, "1111", 0},
        {101, "0000", 15},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.table) + " " + r.code);
        const int16_t* tree = r.table >= 100 ? count1_tables[r.table - 100].tree : huffman_tables[r.table].tree;
        size_t used = 0;
        EXPECT_EQ(decode(tree, r.code, used), r.value);
        EXPECT_EQ(used, std::string(r.code).size());
    }
    // Table B: every codeword is the complement of its four values.
    for (int q = 0; q < 16; ++q) {
        std::string code;
        for (int b = 3; b >= 0; --b) code += ((q >> b) & 1) ? '0' : '1';
        size_t used = 0;
        EXPECT_EQ(decode(count1_tables[1].tree, code, used), q);
    }
}

// Every codeword of huffman.txt decodes to its value with exactly its own bits,
// each tree has 2n - 1 entries, and each value of the table's range is coded once.
TEST(L3Huffman, EveryCodewordOfTheStandard) {
    const auto& codes = l3_front_test::huffman_codes();
    if (!codes.loaded) ZEB_MISSING_TEST_DATA("huffman.txt not found (set ZEB_MP3_TABLES)");

    for (const auto& [t, lb] : codes.linbits) {
        EXPECT_EQ(huffman_tables[t].linbits, lb) << t;
        const int source = codes.source.at(t);
        if (source < 0) {
            EXPECT_EQ(huffman_tables[t].entries, 1) << t;
        } else {
            EXPECT_EQ(huffman_tables[t].tree, huffman_tables[source].tree) << t;
        }
    }

    auto check_tree = [](const zeb::huffman_table& h, const std::map<int, std::string>& list) {
        ASSERT_EQ(h.entries, static_cast<int>(2 * list.size() - 1));
        EXPECT_EQ(subtree_size(h.tree, 0, h.entries), h.entries);
        std::set<int> seen;
        for (const auto& [value, code] : list) {
            size_t used = 0;
            EXPECT_EQ(decode(h.tree, code, used), value) << code;
            EXPECT_EQ(used, code.size()) << code;
            seen.insert(value);
        }
        EXPECT_EQ(seen.size(), list.size());
    };
    const std::map<int, int> xmax = {{1, 1},  {2, 2},  {3, 2},  {5, 3},  {6, 3},  {7, 5},  {8, 5},  {9, 5},
                                     {10, 7}, {11, 7}, {12, 7}, {13, 15}, {15, 15}, {16, 15}, {24, 15}};
    ASSERT_EQ(codes.pairs.size(), xmax.size());
    for (const auto& [t, list] : codes.pairs) {
        SCOPED_TRACE("table " + std::to_string(t));
        const int m = xmax.at(t);
        EXPECT_EQ(list.size(), static_cast<size_t>((m + 1) * (m + 1)));
        for (const auto& entry : list) {
            EXPECT_LE(entry.first >> 4, m);
            EXPECT_LE(entry.first & 15, m);
        }
        check_tree(huffman_tables[t], list);
    }
    for (int q = 0; q < 2; ++q) {
        SCOPED_TRACE(q ? "table B" : "table A");
        const auto& list = codes.quads.at(q ? 'B' : 'A');
        EXPECT_EQ(list.size(), 16u);
        check_tree(count1_tables[q], list);
    }
}

// The lookup tables against the tree walk, on every codeword of every table:
// the codeword at the top of the window, followed by tails of all zeros, all
// ones and random bits, must give the leaf's value and exactly its bit count.
TEST(L3Huffman, LookupDecodesEveryCodewordAsTheTreeWalk) {
    mp3_destroy(mp3_create(0));  // the lookup tables are built with the others
    std::mt19937_64 rng(13);
    auto check = [&](const zeb::huffman_table& h, const zeb::huffman_lookup& l, bool quad) {
        ASSERT_NE(l.table, nullptr);
        EXPECT_EQ(l.linbits, h.linbits);
        int leaves = 0;
        int longest = 0;
        // Depth-first over the tree, the path so far as left-aligned bits.
        auto visit = [&](auto&& self, int i, uint64_t path, int depth) -> void {
            if (h.tree[i] >= 0) {
                ++leaves;
                for (int tail = 0; tail < 6; ++tail) {
                    const uint64_t rest = tail == 0 ? 0 : tail == 1 ? ~0ull : rng();
                    const uint64_t window = depth == 0 ? rest : path | (rest >> depth);
                    int32_t length = -1;
                    const uint32_t value = zeb::huffman_decode(l, window, length);
                    ASSERT_EQ(static_cast<int>(value), h.tree[i]) << "leaf " << i;
                    ASSERT_EQ(length, depth) << "leaf " << i;
                    // The fields the spectrum loop reads instead of the value.
                    const uint32_t e = zeb::huffman_entry(l.table, l.bits, window);
                    const int x = h.tree[i] >> 4, y = h.tree[i] & 15;
                    const int signs = quad ? __builtin_popcount(h.tree[i]) : (x != 0) + (y != 0);
                    ASSERT_EQ(static_cast<int>(e & 63), depth + signs) << "leaf " << i;
                    ASSERT_EQ((e & zeb::huffman_x_flag) != 0, !quad && x != 0) << "leaf " << i;
                    ASSERT_EQ((e & zeb::huffman_y_flag) != 0, !quad && y != 0) << "leaf " << i;
                    ASSERT_EQ((e & zeb::huffman_x15_flag) != 0, !quad && x == 15) << "leaf " << i;
                    ASSERT_EQ((e & zeb::huffman_y15_flag) != 0, !quad && y == 15) << "leaf " << i;
                    longest = std::max(longest, depth + signs);
                }
                return;
            }
            ASSERT_LT(depth, 19);
            self(self, i + 1, path, depth + 1);
            self(self, i + 1 - h.tree[i], path | (1ull << (63 - depth)), depth + 1);
        };
        visit(visit, 0, 0, 0);
        EXPECT_EQ(2 * leaves - 1, h.entries);
        EXPECT_EQ(l.longest, longest);
        // Two pairs of a table without linbits fit one refill of the bit
        // cache, four of a signed table.
        if (h.linbits == 0) {
            EXPECT_LE(2 * l.longest, 56);
            if (!quad && zeb::pair_lookups[&h - huffman_tables].kind == zeb::pair_signed) {
                EXPECT_LE(4 * l.longest, 56);
            }
        }
    };
    for (int t = 0; t < 32; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        check(huffman_tables[t], zeb::huffman_lookups[t], false);
        if (huffman_tables[t].tree == huffman_tables[t & ~7].tree && t >= 16) {
            EXPECT_EQ(zeb::huffman_lookups[t].table, zeb::huffman_lookups[t & ~7].table);  // shared
        }
    }
    for (int q = 0; q < 2; ++q) {
        SCOPED_TRACE(q ? "table B" : "table A");
        check(count1_tables[q], zeb::count1_lookups[q], true);
    }
}

// The spectrum's pair lookups against the tree walk, on every codeword of
// every table with each of its sign patterns, linbits and tails of all zeros,
// all ones and random bits: a signed entry gives the codeword and sign bits
// and both signed values, an entry of tables 13, 15 and those with linbits the
// generic leaf with the linbits counted; either is marked for the generic
// lookup exactly when it cannot.
TEST(L3Huffman, PairLookupsMatchTheTreeWalk) {
    mp3_destroy(mp3_create(0));
    std::mt19937_64 rng(29);
    for (int t = 0; t < 32; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        const zeb::huffman_table& h = huffman_tables[t];
        const zeb::pair_lookup& p = zeb::pair_lookups[t];
        const zeb::huffman_lookup& g = zeb::huffman_lookups[t];
        EXPECT_EQ(p.linbits, h.linbits);
        // The escape tables whose pairs take at most 28 bits with their linbits
        // (two per refill of the bit cache): 16..19 and 24..27.
        const int kind = h.linbits ? ((t & 7) < 4 ? zeb::pair_escape : zeb::pair_escape_long)
                         : (t == 13 || t == 15) ? zeb::pair_unsigned
                                                : zeb::pair_signed;
        ASSERT_EQ(p.kind, kind);
        if (kind == zeb::pair_signed) {
            EXPECT_LE(p.bits, 10);
        } else {
            EXPECT_EQ(p.bits, zeb::pair_wide_bits);
        }
        auto visit = [&](auto&& self, int i, uint64_t path, int depth) -> void {
            if (h.tree[i] < 0) {
                self(self, i + 1, path, depth + 1);
                self(self, i + 1 - h.tree[i], path | (1ull << (63 - depth)), depth + 1);
                return;
            }
            const int x = h.tree[i] >> 4, y = h.tree[i] & 15;
            const int signs = (x != 0) + (y != 0);
            for (int sign = 0; sign < (1 << signs); ++sign) {
                for (int tail = 0; tail < 4; ++tail) {
                    const uint64_t rest = tail == 0 ? 0 : tail == 1 ? ~0ull : rng();
                    // The sign bits right after the codeword; with linbits the
                    // tail stands for them and the signs, as the entry reads none.
                    const uint64_t after = h.linbits || signs == 0 ? rest
                                                                  : (uint64_t(sign) << (64 - signs)) | (rest >> signs);
                    const uint64_t window = path | (depth == 0 ? after : after >> depth);
                    const uint32_t index = static_cast<uint32_t>(window >> (64 - p.bits));
                    const uint32_t e = kind == zeb::pair_signed ? p.signed_table[index] : p.table[index];
                    if (kind != zeb::pair_signed) {
                        if (depth > p.bits) {
                            ASSERT_EQ(e, zeb::pair_slow_flag) << "leaf " << i;
                            continue;
                        }
                        const uint32_t generic = zeb::huffman_entry(g.table, g.bits, window);
                        ASSERT_EQ(e, generic + h.linbits * ((x == 15) + (y == 15))) << "leaf " << i;
                        continue;
                    }
                    if (depth + signs > p.bits) {
                        ASSERT_EQ(e, zeb::signed_slow_flag) << "leaf " << i;
                        continue;
                    }
                    int a = 2 * x, b = 2 * y, s = signs;
                    if (x) a |= (sign >> --s) & 1;
                    if (y) b |= (sign >> --s) & 1;
                    ASSERT_EQ(e, static_cast<uint32_t>(depth + signs) | static_cast<uint32_t>(16 * a + b) << 6)
                        << "leaf " << i << " signs " << sign;
                }
            }
        };
        visit(visit, 0, 0, 0);
    }
}

// The joint quadruple lookup against the tree walk and the sign bits that
// follow, on every 10-bit string.
TEST(L3Huffman, JointQuadrupleLookupOnEveryTenBits) {
    mp3_destroy(mp3_create(0));
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t ? "table B" : "table A");
        for (int i = 0; i < 1024; ++i) {
            std::string bits;
            for (int b = 9; b >= 0; --b) bits += ((i >> b) & 1) ? '1' : '0';
            size_t used = 0;
            const int q = decode(count1_tables[t].tree, bits, used);
            ASSERT_GE(q, 0) << bits;
            int codes = 0;
            for (int v = 0; v < 4; ++v) {
                if ((q >> (3 - v)) & 1) codes |= (bits[used++] == '1' ? 2 : 1) << (2 * v);
            }
            const int e = zeb::count1_joint[t][i];
            ASSERT_EQ(e & 15, static_cast<int>(used)) << bits;
            ASSERT_EQ(e >> 6, codes) << bits;
            ASSERT_EQ(e & 48, 0) << bits;
        }
    }
}

}  // namespace
