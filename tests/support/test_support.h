// SPDX-License-Identifier: MIT
// Helpers shared by the tests: files, whole-stream decoding through the public
// API, 16-bit comparison with references, and a bitstream writer for synthetic frames.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_api.h"

namespace zeb_test {

// Directory of the conformance vectors (ZEB_MP3_VECTORS, else the default), or
// empty when it does not exist.
std::string vectors_dir();
// Directory of the standard's tables in text form (ZEB_MP3_TABLES, else the
// default), or empty when it does not exist.
std::string tables_dir();
std::optional<std::vector<uint8_t>> read_file(const std::string& path);

// With ZEB_MP3_REQUIRE_TEST_DATA=1 in the environment (CI sets it), a test that
// lacks the conformance vectors or the tables fails instead of skipping; see
// ZEB_MISSING_TEST_DATA in test_data.h.
bool test_data_required();

// The records of the table text `name` in the tables directory: every line that
// is neither empty nor a comment (#), split at white space. nullopt when the
// directory or the file is missing.
using table_record = std::vector<std::string>;
std::optional<std::vector<table_record>> table_records(const std::string& name);
std::vector<int16_t> read_pcm16(const std::string& path);

struct decoded {
    std::vector<double> samples;  // interleaved as the library wrote them
    int calls_failed = 0;             // mp3_decode calls that returned -1
};

// Stream mode: the whole input with 8 zero bytes appended, offered in chunks
// (chunk 0 = all at once, else a new random chunk size in 1..chunk per call when
// rng is given, or exactly chunk bytes). Unconsumed bytes are offered again.
decoded decode_stream(const std::vector<uint8_t>& in, int chunk = 0, std::mt19937* rng = nullptr,
                      int out_room = 1 << 20);
// Single-frame mode: one call per frame as given by the caller's frame spans.
decoded decode_frames(const std::vector<std::vector<uint8_t>>& frames);
// Splits a clean stream (frames back to back after any leading bytes) at its
// headers; free-format frames are as long as the distance between the first two
// headers. last_truncated tells whether the input ends inside the last frame.
std::vector<std::vector<uint8_t>> split_frames(const std::vector<uint8_t>& in, bool* last_truncated = nullptr);

// Round to nearest, clip to 16 bits.
int16_t to_s16(double v);

struct comparison {
    size_t compared = 0;
    int max_diff = 0;  // LSB
    double psnr = 0;   // dB, 99 when identical
};
comparison compare_s16(const std::vector<double>& ours, const std::vector<int16_t>& ref);

// MSB-first bit writer for building frames in tests.
class bit_writer {
public:
    void put(uint32_t value, int bits);
    void align(int fill_bit = 0);
    void pad_to_bytes(size_t n);  // zero-fill up to n bytes in all
    size_t bit_size() const { return bits_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

}  // namespace zeb_test
