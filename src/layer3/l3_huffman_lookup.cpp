// SPDX-License-Identifier: MIT
// Builds the Huffman lookup tables from the code trees (l3_huffman_tables.cpp).
#include "layer3/l3_huffman_lookup.h"

#include "layer3/l3_huffman.h"

namespace zeb {

huffman_lookup huffman_lookups[32];
huffman_lookup count1_lookups[2];
uint16_t count1_joint[2][1024];
pair_lookup pair_lookups[32];

namespace {

// First-level width: long enough that sub-tables are rare, short enough that
// the tables of a granule stay in the first-level cache.
constexpr int32_t first_level_max = 9;

// Entries of all tables of the distinct trees, first levels and sub-tables;
// build_huffman_lookups checks that they fit.
constexpr int32_t pool_size = 12288;
uint32_t pool[pool_size];

struct codeword {
    uint32_t bits;   // right-aligned
    int32_t length;
    int32_t value;
};

// The tree's codewords, in pre-order (bit 0 first). Returns the count.
int32_t collect(const int16_t* tree, int32_t i, uint32_t bits, int32_t length, codeword* out, int32_t count) {
    if (tree[i] >= 0) {
        out[count] = {bits, length, tree[i]};
        return count + 1;
    }
    count = collect(tree, i + 1, bits << 1, length + 1, out, count);
    return collect(tree, i + 1 - tree[i], (bits << 1) | 1, length + 1, out, count);
}

// The leaf entry of a codeword: value, length, and what the spectrum loop
// needs without unpacking the value (see the header).
uint32_t leaf(const codeword& w, bool quad, int32_t& longest) {
    const uint32_t v = static_cast<uint32_t>(w.value);
    const uint32_t x = v >> 4, y = v & 15;
    const uint32_t signs = quad ? static_cast<uint32_t>(__builtin_popcount(v & 15)) : (x != 0) + (y != 0);
    const uint32_t total = static_cast<uint32_t>(w.length) + signs;
    longest = static_cast<int32_t>(total) > longest ? static_cast<int32_t>(total) : longest;
    uint32_t e = total | static_cast<uint32_t>(w.length) << 6 | v << 16;
    if (!quad) {
        if (x != 0) e |= huffman_x_flag;
        if (y != 0) e |= huffman_y_flag;
        if (x == 15) e |= huffman_x15_flag;
        if (y == 15) e |= huffman_y15_flag;
    }
    return e;
}

// Builds the tables of one tree at pool[used]; returns the entries used.
int32_t build_one(const int16_t* tree, bool quad, int32_t used, int32_t& first_bits, int32_t& longest) {
    codeword codes[256];
    const int32_t count = collect(tree, 0, 0, 0, codes, 0);
    int32_t longest_code = 0;
    for (int32_t c = 0; c < count; ++c) longest_code = codes[c].length > longest_code ? codes[c].length : longest_code;
    // The empty tree (one leaf, no bits) gets a one-bit table of two such leaves.
    const int32_t L = longest_code < 1 ? 1 : longest_code < first_level_max ? longest_code : first_level_max;
    first_bits = L;
    uint32_t* first = pool + used;
    int32_t next = used + (1 << L);
    if (next > pool_size) return -1;

    // Longest remainder under each first-level prefix that longer codes share.
    int32_t remainder[1 << first_level_max] = {};
    for (int32_t c = 0; c < count; ++c) {
        const codeword& w = codes[c];
        if (w.length <= L) {
            const uint32_t start = w.bits << (L - w.length);
            const uint32_t e = leaf(w, quad, longest);
            for (uint32_t k = 0; k < (1u << (L - w.length)); ++k) first[start + k] = e;
        } else {
            const uint32_t prefix = w.bits >> (w.length - L);
            const int32_t rest = w.length - L;
            remainder[prefix] = rest > remainder[prefix] ? rest : remainder[prefix];
        }
    }
    // The sub-tables in prefix order, then each longer code into its own (one
    // pass over the codes, not one per prefix: this runs at start-up).
    for (uint32_t prefix = 0; prefix < (1u << L); ++prefix) {
        const int32_t width = remainder[prefix];
        if (width == 0) continue;
        if (next + (1 << width) > pool_size) return -1;
        first[prefix] = huffman_sub_flag | static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(next - used);
        next += 1 << width;
    }
    for (int32_t c = 0; c < count; ++c) {
        const codeword& w = codes[c];
        if (w.length <= L) continue;
        const uint32_t prefix = w.bits >> (w.length - L);
        const int32_t width = remainder[prefix];
        uint32_t* sub = first + (first[prefix] & 0xFFFFu);
        const int32_t rest = w.length - L;
        const uint32_t low = w.bits & ((1u << rest) - 1);
        const uint32_t start = low << (width - rest);
        const uint32_t e = leaf(w, quad, longest);
        for (uint32_t k = 0; k < (1u << (width - rest)); ++k) sub[start + k] = e;
    }
    return next - used;
}

// The spectrum's pair lookups. A signed first level is at most 10 bits wide
// (2 KiB, so that the tables of a granule stay in the first-level cache
// together); the longest codes with their signs take the generic lookup.
constexpr int32_t signed_bits_max = 10;
constexpr int32_t signed_pool_size = 9 * 1024;
uint16_t signed_pool[signed_pool_size];
constexpr int32_t pair_pool_size = 18 * (1 << pair_wide_bits);
uint32_t pair_pool[pair_pool_size];

// The signed first level of a table without linbits at signed_pool[used]; returns its entries.
int32_t build_signed(const huffman_lookup& h, int32_t used, int32_t& bits) {
    const int32_t L = h.longest < 1 ? 1 : h.longest < signed_bits_max ? h.longest : signed_bits_max;
    bits = L;
    if (used + (1 << L) > signed_pool_size) return -1;
    // Entry by entry, each decode filling the run of entries that share its
    // codeword and signs (or, where they do not fit, its codeword).
    uint16_t* out = signed_pool + used;
    for (uint32_t i = 0; i < (1u << L);) {
        const uint64_t window = uint64_t{i} << (64 - L);
        const uint32_t e = huffman_entry(h.table, h.bits, window);
        const int32_t total = static_cast<int32_t>(e & 63);
        const int32_t length = static_cast<int32_t>((e >> 6) & 31);
        uint32_t run = 1;
        uint16_t entry = static_cast<uint16_t>(signed_slow_flag);
        if (total > L) {
            run = length < L ? 1u << (L - length) : 1u;
        } else {
            uint64_t after = window << length;
            const uint32_t x = (e >> 20) & 15, y = (e >> 16) & 15;
            // The signed pair fits 8 bits for values up to 7: the tables that have them.
            if (x > 7 || y > 7) return -1;
            uint32_t a = 2 * x, b = 2 * y;
            if (x != 0) {
                a |= static_cast<uint32_t>(after >> 63);
                after <<= 1;
            }
            if (y != 0) b |= static_cast<uint32_t>(after >> 63);
            run = 1u << (L - total);
            entry = static_cast<uint16_t>(static_cast<uint32_t>(total) | (16 * a + b) << 6);
        }
        for (uint32_t k = 0; k < run; ++k) out[i + k] = entry;
        i += run;
    }
    return 1 << L;
}

// The first level of a table with long codes (with linbits or not) at
// pair_pool[used]; returns its entries. `same` is that of a table built
// before with the same tree (or null), whose entries differ only in the
// linbits counted.
int32_t build_wide(const huffman_lookup& h, int32_t used, const pair_lookup* same) {
    constexpr uint32_t entries = 1u << pair_wide_bits;
    if (used + static_cast<int32_t>(entries) > pair_pool_size) return -1;
    const uint32_t linbits = static_cast<uint32_t>(h.linbits);
    uint32_t* out = pair_pool + used;
    if (same != nullptr) {
        const uint32_t before = static_cast<uint32_t>(same->linbits);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint32_t e = same->table[i];
            const uint32_t escapes = ((e >> 13) & 1) + ((e >> 14) & 1);
            out[i] = e == pair_slow_flag ? e : e - escapes * before + escapes * linbits;
        }
        return static_cast<int32_t>(entries);
    }
    // A decode per codeword, filling the run of entries it covers.
    for (uint32_t i = 0; i < entries;) {
        const uint64_t window = uint64_t{i} << (64 - pair_wide_bits);
        const uint32_t e = huffman_entry(h.table, h.bits, window);
        const uint32_t escapes = ((e >> 13) & 1) + ((e >> 14) & 1);
        const int32_t length = static_cast<int32_t>((e >> 6) & 31);
        const uint32_t run = length > pair_wide_bits ? 1u : 1u << (pair_wide_bits - length);
        const uint32_t entry = length > pair_wide_bits ? pair_slow_flag : e + escapes * linbits;
        for (uint32_t k = 0; k < run; ++k) out[i + k] = entry;
        i += run;
    }
    return static_cast<int32_t>(entries);
}

void build_pair_lookups() {
    int32_t used = 0, used_signed = 0;
    const uint16_t* empty = nullptr;
    int32_t empty_bits = 0;
    for (int32_t t = 0; t < 32; ++t) {
        const huffman_lookup& h = huffman_lookups[t];
        pair_lookup& p = pair_lookups[t];
        int32_t n = 0;
        if (t == 13 || t == 15 || h.linbits != 0) {
            // Tables 17..23 and 25..31 share the tree of table 16 or 24.
            const bool shared = h.linbits != 0 && (t & 7) != 0;
            n = build_wide(h, used, shared ? &pair_lookups[t & ~7] : nullptr);
            const int32_t kind = h.linbits == 0                       ? pair_unsigned
                                 : h.longest + 2 * h.linbits <= 28 ? pair_escape
                                                                   : pair_escape_long;
            p = {pair_pool + used, nullptr, pair_wide_bits, h.linbits, kind, h.longest};
            used += n;
        } else if (huffman_tables[t].entries == 1 && empty != nullptr) {
            p = {nullptr, empty, empty_bits, 0, pair_signed, h.longest};  // tables 0, 4 and 14 share one
        } else {
            int32_t bits = 0;
            n = build_signed(h, used_signed, bits);
            p = {nullptr, signed_pool + used_signed, bits, 0, pair_signed, h.longest};
            if (huffman_tables[t].entries == 1) {
                empty = p.signed_table;
                empty_bits = bits;
            }
            used_signed += n;
        }
        // The pools are sized for the standard's trees; running out is a build fault.
        if (n < 0) __builtin_trap();
    }
}

}  // namespace

void build_huffman_lookups() {
    // Tables that share a tree share its lookup tables too.
    const int16_t* built_tree[34] = {};
    huffman_lookup built[34] = {};
    int32_t distinct = 0;
    int32_t used = 0;
    auto lookup_of = [&](const huffman_table& h, bool quad) {
        for (int32_t i = 0; i < distinct; ++i) {
            if (built_tree[i] == h.tree) {
                return huffman_lookup{built[i].table, built[i].bits, h.linbits, built[i].longest};
            }
        }
        int32_t bits = 0, longest = 0;
        const int32_t n = build_one(h.tree, quad, used, bits, longest);
        // The pool is sized for the standard's trees; running out is a build fault.
        if (n < 0) __builtin_trap();
        const huffman_lookup l{pool + used, bits, h.linbits, longest};
        used += n;
        built_tree[distinct] = h.tree;
        built[distinct++] = l;
        return l;
    };
    for (int32_t t = 0; t < 32; ++t) huffman_lookups[t] = lookup_of(huffman_tables[t], false);
    for (int32_t t = 0; t < 2; ++t) count1_lookups[t] = lookup_of(count1_tables[t], true);
    for (int32_t t = 0; t < 2; ++t) {
        const huffman_lookup& h = count1_lookups[t];
        // Both quadruple codes have at most 6 bits: one lookup, no sub-table.
        if (h.longest > 10) __builtin_trap();
        for (uint32_t i = 0; i < 1024; ++i) {
            const uint64_t window = uint64_t{i} << 54;
            int32_t length = 0;
            const uint32_t q = huffman_decode(h, window, length);
            uint64_t signs = window << length;
            uint32_t codes = 0;
            int32_t total = length;
            for (int32_t v = 0; v < 4; ++v) {
                if (!((q >> (3 - v)) & 1)) continue;
                codes |= (signs >> 63 ? 2u : 1u) << (2 * v);
                signs <<= 1;
                ++total;
            }
            count1_joint[t][i] = static_cast<uint16_t>(total | codes << 6);
        }
    }
    build_pair_lookups();
    // The spectrum loop decodes four pairs of a signed table, two of tables
    // 13 and 15 and of the shorter escape tables, and one of the others per
    // refill of the bit cache to 56 bits.
    for (int32_t t = 0; t < 32; ++t) {
        const pair_lookup& p = pair_lookups[t];
        const int32_t per = p.kind == pair_signed ? 4 : p.kind == pair_escape_long ? 1 : 2;
        if (per * (p.longest + 2 * p.linbits) > 56) __builtin_trap();
    }
}

}  // namespace zeb
