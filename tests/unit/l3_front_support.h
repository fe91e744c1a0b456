// SPDX-License-Identifier: MIT
// Helpers for the Layer III front-end tests: table set-up, the standard's
// Huffman code list read from huffman.txt, and codeword writing.
#pragma once

#include <map>
#include <string>

#include "zeb_mp3/mp3_api.h"
#include "support/test_support.h"

namespace l3_front_test {

// The process-wide tables are built by the first mp3_create.
inline void ensure_tables() {
    static const bool built = [] {
        mp3_destroy(mp3_create(0));
        return true;
    }();
    (void)built;
}

struct huffman_code_list {
    bool loaded = false;
    std::map<int, int> linbits;                     // table_select -> linbits
    std::map<int, int> source;                      // table_select -> code table, -1 for none
    std::map<int, std::map<int, std::string>> pairs;  // code table -> x*16+y -> codeword
    std::map<char, std::map<int, std::string>> quads; // 'A'/'B' -> v*8+w*4+x*2+y -> codeword
};

// huffman.txt of the tables directory, parsed once; loaded is false when absent.
inline const huffman_code_list& huffman_codes() {
    static const huffman_code_list list = [] {
        huffman_code_list l;
        const auto records = zeb_test::table_records("huffman.txt");
        if (!records) return l;
        for (const zeb_test::table_record& r : *records) {
            auto num = [&](size_t i) { return std::stoi(r.at(i)); };
            if (r[0] == "linbits") {
                l.linbits[num(1)] = num(2);
                l.source[num(1)] = r.at(3) == "-" ? -1 : num(3);
            } else if (r[0] == "pair") {
                l.pairs[num(1)][num(2) * 16 + num(3)] = r.at(5);
            } else if (r[0] == "quad") {
                l.quads[r.at(1)[0]][num(2) * 8 + num(3) * 4 + num(4) * 2 + num(5)] = r.at(7);
            }
        }
        l.loaded = l.linbits.size() == 32 && !l.pairs.empty() && l.quads.size() == 2;
        return l;
    }();
    return list;
}

inline void put_code(zeb_test::bit_writer& w, const std::string& code) {
    for (char c : code) w.put(c == '1' ? 1u : 0u, 1);
}

}  // namespace l3_front_test
