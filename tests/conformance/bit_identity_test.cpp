// SPDX-License-Identifier: MIT
// Every conformance vector and every test input decodes to exactly the samples
// recorded in output_hashes.txt: one 64-bit FNV-1a hash of the output's
// little-endian bytes and the sample count per input. The list was made on
// x86-64 with the generic kernels; the same list holds for every target (32-bit
// x86, 64-bit ARM), so this is the cross-target identity check. It decodes with
// the generic kernels whatever tier the run selected: the SSE2 window sum groups
// its additions differently and may differ from them in the last bits. To record it again (only after a deliberate change of the output):
//   ZEB_MP3_OUTPUT_HASHES=tests/conformance/output_hashes.txt
//   build/release/tests/zeb_conformance_tests --generic --gtest_filter='BitIdentity*'
// (the first line in the environment of the second).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "synth/synth_dispatch.h"

namespace {

struct recorded {
    size_t samples = 0;
    uint64_t hash = 0;
};

uint64_t hash_samples(const std::vector<double>& samples) {
    uint64_t h = 0xcbf29ce484222325u;
    for (double v : samples) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        for (int b = 0; b < 8; ++b) {
            h ^= (u >> (8 * b)) & 0xff;
            h *= 0x100000001b3u;
        }
    }
    return h;
}

std::map<std::string, recorded> recorded_hashes() {
    std::map<std::string, recorded> m;
    std::ifstream f(std::string(ZEB_MP3_SOURCE_DIR) + "/tests/conformance/output_hashes.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name, hex;
        recorded r;
        if (in >> name >> r.samples >> hex) {
            r.hash = std::strtoull(hex.c_str(), nullptr, 16);
            m[name] = r;
        }
    }
    return m;
}

// Files of a directory with one of the extensions, sorted, under a label prefix.
void add_inputs(std::vector<std::pair<std::string, std::string>>& out, const std::string& dir,
                const std::string& label, std::initializer_list<const char*> extensions) {
    std::error_code ec;
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string ext = e.path().extension().string();
        for (const char* want : extensions) {
            if (ext == want) found.push_back({label + "/" + e.path().filename().string(), e.path().string()});
        }
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

// The generic kernels in the slots for one scope (after the first mp3_create has
// selected the run's tier), the selected ones back afterwards.
struct generic_kernels {
    generic_kernels() {
        mp3_destroy(mp3_create(0));
        selected = zeb::synth_kernel_slots;
        zeb::synth_kernel_slots = zeb::synth_kernels_of(zeb::synth_tier::generic);
    }
    ~generic_kernels() { zeb::synth_kernel_slots = selected; }
    zeb::synth_kernels selected;
};

TEST(BitIdentity, EveryInputDecodesToTheRecordedSamples) {
    std::vector<std::pair<std::string, std::string>> inputs;  // name, path
    const std::string source = ZEB_MP3_SOURCE_DIR;
    add_inputs(inputs, source + "/tests/cli/data", "cli", {".mp3", ".mp2", ".mp1"});
    add_inputs(inputs, source + "/samples", "samples", {".mp3"});
    const size_t in_tree = inputs.size();
    const std::string vectors = zeb_test::vectors_dir();
    if (!vectors.empty()) add_inputs(inputs, vectors, "vectors", {".bit"});
    ASSERT_GT(in_tree, 0u) << "no test inputs under " << source;

    std::string listing;
    const std::map<std::string, recorded> want = recorded_hashes();
    const char* record = std::getenv("ZEB_MP3_OUTPUT_HASHES");
    if (!record) {
        ASSERT_FALSE(want.empty()) << "tests/conformance/output_hashes.txt not found or empty";
    }
    const generic_kernels generic;
    for (const auto& [name, path] : inputs) {
        const auto bytes = zeb_test::read_file(path);
        ASSERT_TRUE(bytes) << path;
        const zeb_test::decoded d = zeb_test::decode_stream(*bytes);
        const uint64_t h = hash_samples(d.samples);
        char line[256];
        std::snprintf(line, sizeof line, "%s %zu %016" PRIx64 "\n", name.c_str(), d.samples.size(), h);
        listing += line;
        const auto it = want.find(name);
        if (record) continue;
        if (it == want.end()) {
            ADD_FAILURE() << name << " is not in output_hashes.txt; its line: " << line;
            continue;
        }
        EXPECT_EQ(d.samples.size(), it->second.samples) << name;
        EXPECT_EQ(h, it->second.hash) << name << " decodes to other bits; its line now: " << line;
    }
    if (record) {
        std::ofstream f(record);
        f << "# Output of every test input and conformance vector: name, samples, FNV-1a 64\n"
             "# of the samples' little-endian bytes (see bit_identity_test.cpp).\n"
          << listing;
    }
    if (vectors.empty()) {
        const char* require = std::getenv("ZEB_MP3_REQUIRE_TEST_DATA");
        if (require && std::strcmp(require, "1") == 0) FAIL() << "conformance vectors not found";
        GTEST_SKIP() << "conformance vectors not found (set ZEB_MP3_VECTORS); only the "
                     << in_tree << " in-tree inputs were checked";
    }
}

}  // namespace
