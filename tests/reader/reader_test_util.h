// SPDX-License-Identifier: MIT
// Helpers of the reader tests: test inputs, whole-stream reads through the
// reader in any format and read size, the decoder alone for comparison, and
// sources of every kind over a byte vector.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zeb_mp3/mp3_reader.h"

namespace reader_test {

// The conformance vectors' directory, or empty (then the caller skips, unless
// ZEB_MP3_REQUIRE_TEST_DATA=1 makes it a failure: see require_data()).
std::string vectors_dir();
// True when missing test data must fail rather than skip.
bool require_data();
std::optional<std::vector<uint8_t>> read_file(const std::string& path);
// A file of the project's own test inputs (tests/cli/data, samples).
std::vector<uint8_t> project_file(const std::string& relative);

// The decoder alone over a whole clean stream (8 zero bytes appended): every
// frame's samples with the frame's own channel count.
std::vector<double> core_decode(const std::vector<uint8_t>& stream);

// Reads everything in f64 with read sizes from `sizes` (cycled; empty: 4096).
std::vector<double> read_all(mp3_reader* r, const std::vector<int64_t>& sizes = {});
// Reads everything with read_frame (each frame with its own channels),
// leaving out the silence of damaged frames when asked.
std::vector<double> read_all_frames(mp3_reader* r, bool drop_damaged = false);

// Sources over a byte vector.
enum class source_kind { memory, file, callbacks, callbacks_forward };
struct opened {
    mp3_reader* reader = nullptr;
    int error = 0;
};
// Opens data through the kind of source; file sources write a temporary file.
opened open_as(source_kind kind, const std::vector<uint8_t>& data, const mp3_reader_options* o = nullptr);

// Callback state over a vector (kept alive by the test while the reader runs).
struct vector_source {
    const std::vector<uint8_t>* data = nullptr;
    int64_t pos = 0;
};
mp3_reader_callbacks vector_callbacks(bool seekable);

std::string temp_path(const std::string& name);

}  // namespace reader_test
