// SPDX-License-Identifier: MIT
// Data-driven conformance check of one vector: decode the stream, compare with
// the 16-bit reference, and check that chunked input and single-frame mode give
// bit-identical output.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace zeb_test {

enum class length_rule {
    exact,           // the reference has exactly our sample count
    reference_padded,  // the reference is zero-padded past the stream's end
    one_frame_more,  // the reference lacks the stream's last frame
};

struct vector_case {
    const char* name;          // file stem in the vectors directory
    length_rule rule;
    size_t samples_per_frame;  // per channel, of the stream's frames
    int channels;              // output channels (0: varies per frame)
};

inline std::ostream& operator<<(std::ostream& os, const vector_case& c) { return os << c.name; }

// Runs every check with gtest assertions; skips when the vectors are absent.
void check_vector(const vector_case& c);

}  // namespace zeb_test
