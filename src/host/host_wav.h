// SPDX-License-Identifier: MIT
// PCM sample formats and the WAV container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zeb::host {

enum class sample_format { s16, s24, s32, f32, f64 };

// "s16", "s24", ... and back; false for an unknown name.
bool parse_sample_format(std::string_view name, sample_format& f);
const char* sample_format_name(sample_format f);
int bytes_per_sample(sample_format f);
inline bool is_float(sample_format f) { return f == sample_format::f32 || f == sample_format::f64; }

// Converts n samples to little-endian bytes appended to out. Integer formats
// scale by 2^(bits-1), round to nearest (ties to even) and clip to the format's
// range; clipped counts the samples that clipping changed. Float formats keep
// the value (f32 rounds it to single precision), nothing is clipped.
void convert_samples(const double* in, size_t n, sample_format f, std::vector<uint8_t>& out,
                     uint64_t& clipped);

struct wav_layout {
    sample_format format;
    int channels;
    int sample_rate;
    uint64_t frames;  // samples per channel in the data chunk
};

// The bytes before the sample data: RIFF header, "fmt " (WAVE_FORMAT_EXTENSIBLE
// for integer samples wider than 16 bits or more than two channels, as the
// format's rules ask; IEEE float otherwise with a "fact" chunk), "data" header.
// Data beyond the 32-bit size fields gives an RF64 file (EBU Tech 3306): "RF64"
// for "RIFF", the sizes 0xFFFFFFFF and a "ds64" chunk after "WAVE" with the
// 64-bit sizes. reserve_ds64 puts a "JUNK" chunk of the ds64 chunk's size in
// that place, so that a header written before the length is known can later be
// rewritten in place as either form: the header's length is the same.
std::vector<uint8_t> wav_header(const wav_layout& w, bool reserve_ds64 = false);

// A frame count for a header of unknown size: its size fields become 0xFFFFFFFF,
// what readers of streamed WAV take for "up to the end" (a plain RIFF header,
// which every such reader knows, whatever the length turns out to be).
inline constexpr uint64_t wav_unknown_frames = uint64_t{1} << 40;

// Data bytes of a layout, and whether they fit the 32-bit RIFF size fields
// (else the header is RF64).
uint64_t wav_data_bytes(const wav_layout& w);
bool wav_fits(const wav_layout& w);

}  // namespace zeb::host
