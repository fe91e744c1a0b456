// SPDX-License-Identifier: MIT
// From the decoder's doubles to the caller's sample format and channel count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb::reader {

// Whether any of the n values has a magnitude over limit (> 0) or is NaN.
bool any_beyond(const double* pcm, size_t n, double limit);

// Converts total values (whole frames, the output's channels) to S16, S24 or
// S32 when none of them clips (nor is NaN); false otherwise, out then holding
// nothing meaningful (emit converts them the careful way).
bool convert_unclipped(const double* pcm, size_t total, int format, void* out);

// Converts total values to F32 when none of them has a magnitude over limit
// (nor is NaN), as any_beyond() finds; false otherwise, out then holding
// nothing meaningful. One pass does the overload look and the conversion.
bool convert_float_within(const double* pcm, size_t total, double limit, float* out);

// Converts total values to S16, S24 or S32, clipping those out of range (NaN
// gives 0) and counting them into clipped.
void convert_clipping(const double* pcm, size_t total, int format, void* out, int64_t& clipped);

// Bytes of one sample in a format (0 for an unknown format).
size_t sample_bytes(int format);

// Writes n samples per channel of pcm (in_ch channels, interleaved) as out_ch
// channels in format, from sample `at` (per channel) of out on. One channel to
// two copies it; two to one mixes (left + right) / 2. Counts clipped samples.
void emit(const double* pcm, int in_ch, size_t n, int out_ch, int format, void* out, size_t at,
          int64_t& clipped);

}  // namespace zeb::reader
