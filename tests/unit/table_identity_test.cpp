// SPDX-License-Identifier: MIT
// Every table built at start-up, compared bit for bit with the values recorded
// in table_hashes.txt (one 64-bit FNV-1a hash of each table's little-endian
// bytes). The list is the same for every target, so a C library or processor
// whose arithmetic differs shows here, table by table.
//
// ZEB_MP3_TABLE_DUMP=FILE writes every entry as hexadecimal floating point (for
// comparing two targets entry by entry); ZEB_MP3_TABLE_HASHES=FILE writes the
// hash list in the form of table_hashes.txt.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "layer12/l12_tables.h"
#include "layer3/l3_antialias.h"
#include "layer3/l3_bands.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_scalefactors.h"
#include "layer3/l3_spectrum.h"
#include "layer3/l3_stereo.h"
#include "zeb_mp3/mp3_api.h"
#include "synth/synth_tables.h"

namespace {

using namespace zeb;

struct table_ref {
    const char* name;
    const double* doubles;  // or
    const int32_t* ints;
    size_t count;
};

template <size_t N>
constexpr size_t count_of(const double (&)[N]) { return N; }

// Every start-up table that is visible outside its file. The few kept inside
// their file (the IMDCT's cosines, the middle/side intensity ratios but one) come
// from the same functions of src/math on the same kind of arguments, and reach
// the output, which bit_identity_test checks.
std::vector<table_ref> built_tables() {
    return {
        {"dct_cos", dct_cos[0], nullptr, 31},
        {"synth_window", synth_window, nullptr, synth_window_size},
        {"synth_window_quad", &synth_window_quad[0][0], nullptr, synth_window_size * 4},
        {"synth_window_dual", &synth_window_dual[0][0], nullptr, synth_window_size * 2},
        {"dequant_table", &dequant_table[0][0], nullptr, 27 * 64},
        {"grouping_tables", nullptr, &grouping_tables.levels_3[0][0], sizeof(grouping_tables) / sizeof(int32_t)},
        {"gain_table", gain_table_storage, nullptr, count_of(gain_table_storage)},
        {"pow43_table", pow43_table, nullptr, pow43_size},
        {"antialias_cs", antialias_cs, nullptr, 8},
        {"antialias_ca", antialias_ca, nullptr, 8},
        {"imdct_window", &imdct_window[0][0], nullptr, 4 * 36},
        {"imdct_window_odd", &imdct_window_odd[0][0], nullptr, 4 * 36},
        {"imdct36_scale", imdct36_scale, nullptr, 9},
        {"imdct12_scale", imdct12_scale, nullptr, 3},
        {"is_ratio_left", is_ratio_left, nullptr, 16},
        {"is_ratio_right", is_ratio_right, nullptr, 16},
        {"lsf_is_ratio_left", &lsf_is_ratio_left[0][0], nullptr, 2 * 32},
        {"lsf_is_ratio_right", &lsf_is_ratio_right[0][0], nullptr, 2 * 32},
        {"lsf_is_ratio_right_ms", &lsf_is_ratio_right_ms[0][0], nullptr, 2 * 32},
        {"long_subband_limit", nullptr, &long_subband_limit[0][0], 9 * 23},
        {"short_subband_limit", nullptr, &short_subband_limit[0][0], 9 * 14},
        {"lsf_slen_table", nullptr, lsf_slen_table, 512},
        {"lsf_slen_table_is", nullptr, lsf_slen_table_is, 256},
    };
}

uint64_t bits_of(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// FNV-1a over the little-endian bytes of each entry (8 for doubles, 4 for ints).
uint64_t hash_of(const table_ref& t) {
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = 0; i < t.count; ++i) {
        const uint64_t v = t.doubles ? bits_of(t.doubles[i]) : static_cast<uint32_t>(t.ints[i]);
        for (int b = 0; b < (t.doubles ? 8 : 4); ++b) {
            h ^= (v >> (8 * b)) & 0xff;
            h *= 0x100000001b3u;
        }
    }
    return h;
}

std::map<std::string, uint64_t> recorded_hashes() {
    std::map<std::string, uint64_t> m;
    std::ifstream f(std::string(ZEB_MP3_SOURCE_DIR) + "/tests/unit/table_hashes.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name, hex;
        if (in >> name >> hex) m[name] = std::strtoull(hex.c_str(), nullptr, 16);
    }
    return m;
}

class TableIdentity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mp3_destroy(mp3_create(0)); }
};

TEST_F(TableIdentity, EveryBuiltTableHasTheRecordedBits) {
    const std::vector<table_ref> tables = built_tables();
    if (const char* path = std::getenv("ZEB_MP3_TABLE_DUMP")) {
        FILE* f = std::fopen(path, "w");
        ASSERT_NE(f, nullptr) << path;
        for (const table_ref& t : tables) {
            for (size_t i = 0; i < t.count; ++i) {
                if (t.doubles) std::fprintf(f, "%s %zu %a\n", t.name, i, t.doubles[i]);
                else std::fprintf(f, "%s %zu %" PRId32 "\n", t.name, i, t.ints[i]);
            }
        }
        std::fclose(f);
    }
    if (const char* path = std::getenv("ZEB_MP3_TABLE_HASHES")) {
        FILE* f = std::fopen(path, "w");
        ASSERT_NE(f, nullptr) << path;
        for (const table_ref& t : tables) std::fprintf(f, "%s %016" PRIx64 "\n", t.name, hash_of(t));
        std::fclose(f);
    }
    const std::map<std::string, uint64_t> recorded = recorded_hashes();
    ASSERT_FALSE(recorded.empty()) << "tests/unit/table_hashes.txt not found or empty";
    for (const table_ref& t : tables) {
        const auto it = recorded.find(t.name);
        ASSERT_NE(it, recorded.end()) << t.name << " is not in table_hashes.txt";
        char got[17];
        std::snprintf(got, sizeof got, "%016" PRIx64, hash_of(t));
        EXPECT_EQ(hash_of(t), it->second) << t.name << " differs: " << got;
    }
}

}  // namespace
