// Helpers for the Layer III front-end tests: table set-up, the standard's
// Huffman code list read from huffman.txt, and codeword writing.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "mp3_api.h"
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
        const std::string dir = zeb_test::tables_dir();
        if (dir.empty()) return l;
        std::ifstream f(dir + "/huffman.txt");
        if (!f) return l;
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string kind;
            if (!(in >> kind) || kind[0] == '#') continue;
            if (kind == "linbits") {
                int t, lb;
                std::string c;
                in >> t >> lb >> c;
                l.linbits[t] = lb;
                l.source[t] = c == "-" ? -1 : std::stoi(c);
            } else if (kind == "pair") {
                int t, x, y, n;
                std::string code;
                in >> t >> x >> y >> n >> code;
                l.pairs[t][x * 16 + y] = code;
            } else if (kind == "quad") {
                char q;
                int v, w, x, y, n;
                std::string code;
                in >> q >> v >> w >> x >> y >> n >> code;
                l.quads[q][v * 8 + w * 4 + x * 2 + y] = code;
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
