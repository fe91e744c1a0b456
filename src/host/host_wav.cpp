// SPDX-License-Identifier: MIT
#include "host_wav.h"

#include <cmath>
#include <cstring>

namespace zeb::host {

namespace {

// Serialises samples and WAV headers into growing byte vectors, low byte first whatever the host's
// own byte order. The header path goes from a layout to its data size, then to the choice between
// 32-bit sizes, RF64 or unknown length, and on to the chunks in file order. The sample path
// scales, rounds and clips doubles into the layout's format. Both depend on the same
// bytes-per-sample figures, so a new format has to be added to every switch here.
void put16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}
void put64(std::vector<uint8_t>& o, uint64_t v) {
    put32(o, static_cast<uint32_t>(v));
    put32(o, static_cast<uint32_t>(v >> 32));
}
// Copies exactly four characters without a terminator, so a shorter chunk name must carry its
// padding, as "fmt " does.
void put_id(std::vector<uint8_t>& o, const char* id) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(id[i]));
}

// Round to nearest and clip to [lo, hi].
int64_t to_int(double v, double scale, int64_t lo, int64_t hi, uint64_t& clipped) {
    // Rounding comes before the range checks, so at 16 bits 32767.4 becomes 32767 and isn't
    // counted, while 1.0 scales to 32768 and is clipped to 32767. -1.0 gives -32768, which fits.
    const double s = std::nearbyint(v * scale);
    if (s > static_cast<double>(hi)) {
        ++clipped;
        return hi;
    }
    if (s < static_cast<double>(lo)) {
        ++clipped;
        return lo;
    }
    // NaN fails both comparisons above and would reach the cast, which is undefined for it. It
    // becomes silence and isn't counted as clipped.
    if (std::isnan(s)) return 0;
    return static_cast<int64_t>(s);
}

}  // namespace

// The match is exact and case-sensitive; f is left untouched when no name matches.
bool parse_sample_format(std::string_view name, sample_format& f) {
    static constexpr std::pair<std::string_view, sample_format> names[] = {
        {"s16", sample_format::s16}, {"s24", sample_format::s24}, {"s32", sample_format::s32},
        {"f32", sample_format::f32}, {"f64", sample_format::f64}};
    for (const auto& [n, v] : names) {
        if (n == name) {
            f = v;
            return true;
        }
    }
    return false;
}

const char* sample_format_name(sample_format f) {
    switch (f) {
        case sample_format::s16: return "s16";
        case sample_format::s24: return "s24";
        case sample_format::s32: return "s32";
        case sample_format::f32: return "f32";
        case sample_format::f64: return "f64";
    }
    return "?";
}

int bytes_per_sample(sample_format f) {
    switch (f) {
        case sample_format::s16: return 2;
        case sample_format::s24: return 3;
        case sample_format::s32: return 4;
        case sample_format::f32: return 4;
        case sample_format::f64: return 8;
    }
    // A value outside the enumeration has size 0, so convert_samples appends nothing for it.
    return 0;
}

void convert_samples(const double* in, size_t n, sample_format f, std::vector<uint8_t>& out,
                     uint64_t& clipped) {
    // The old size is kept as an index because the resize may move the buffer; the write pointer
    // is taken only afterwards. Earlier contents stay in place, and clipped is added to, not
    // reset.
    const size_t at = out.size();
    out.resize(at + n * static_cast<size_t>(bytes_per_sample(f)));
    uint8_t* o = out.data() + at;
    switch (f) {
        case sample_format::s16:
            for (size_t i = 0; i < n; ++i, o += 2) {
                // The unsigned conversion keeps the two's complement bits: -32768 becomes
                // 0xFFFF8000, stored as 00 80.
                const auto v = static_cast<uint32_t>(to_int(in[i], 32768.0, -32768, 32767, clipped));
                o[0] = static_cast<uint8_t>(v);
                o[1] = static_cast<uint8_t>(v >> 8);
            }
            break;
        case sample_format::s24:
            for (size_t i = 0; i < n; ++i, o += 3) {
                const auto v = static_cast<uint32_t>(to_int(in[i], 8388608.0, -8388608, 8388607, clipped));
                o[0] = static_cast<uint8_t>(v);
                o[1] = static_cast<uint8_t>(v >> 8);
                o[2] = static_cast<uint8_t>(v >> 16);
            }
            break;
        case sample_format::s32:
            for (size_t i = 0; i < n; ++i, o += 4) {
                const auto v = static_cast<uint32_t>(
                    to_int(in[i], 2147483648.0, -2147483648LL, 2147483647LL, clipped));
                for (int b = 0; b < 4; ++b) o[b] = static_cast<uint8_t>(v >> (8 * b));
            }
            break;
        case sample_format::f32:
            for (size_t i = 0; i < n; ++i, o += 4) {
                const float x = static_cast<float>(in[i]);
                uint32_t v;
                // Copies the bit pattern, not the numeric value, so the shifts below can store it
                // low byte first on any host.
                std::memcpy(&v, &x, 4);
                for (int b = 0; b < 4; ++b) o[b] = static_cast<uint8_t>(v >> (8 * b));
            }
            break;
        case sample_format::f64:
            for (size_t i = 0; i < n; ++i, o += 8) {
                uint64_t v;
                std::memcpy(&v, &in[i], 8);
                for (int b = 0; b < 8; ++b) o[b] = static_cast<uint8_t>(v >> (8 * b));
            }
            break;
    }
}

uint64_t wav_data_bytes(const wav_layout& w) {
    return w.frames * static_cast<uint64_t>(w.channels) * static_cast<uint64_t>(bytes_per_sample(w.format));
}

// 128 covers the largest header (116 bytes with the ds64 or JUNK chunk) and a pad byte.
bool wav_fits(const wav_layout& w) { return wav_data_bytes(w) + 128 <= 0xFFFFFFFFull; }

std::vector<uint8_t> wav_header(const wav_layout& w, bool reserve_ds64) {
    // 24-bit and 32-bit integers are extensible even in mono; 16-bit and float become so only from
    // three channels.
    const bool extensible = (!is_float(w.format) && bytes_per_sample(w.format) > 2) || w.channels > 2;
    const bool fact = is_float(w.format) || extensible;  // every format but plain PCM
    const uint32_t bps = static_cast<uint32_t>(bytes_per_sample(w.format));
    const uint32_t block = bps * static_cast<uint32_t>(w.channels);
    const uint32_t fmt_size = extensible ? 40 : is_float(w.format) ? 18 : 16;
    const uint64_t data = wav_data_bytes(w);
    const bool fits = wav_fits(w);
    // The unknown-length marker also fails wav_fits, but must stay RIFF, as there are no true
    // sizes for a ds64 chunk to hold.
    const bool rf64 = !fits && w.frames != wav_unknown_frames;
    constexpr uint32_t ds64_size = 28;  // RIFF size, data size, sample count, table length 0

    std::vector<uint8_t> h;
    h.reserve(116);
    put_id(h, rf64 ? "RF64" : "RIFF");
    // Counts everything after the first 8 bytes of the file. Plain 16-bit stereo with 100 frames
    // gives 4 + 8 + 16 + 8 + 400 = 436. An odd data length adds a pad byte, which is counted here
    // but must be written by the caller after the samples.
    const uint64_t riff = 4 + (rf64 || reserve_ds64 ? 8 + ds64_size : 0) + 8 + fmt_size + (fact ? 12 : 0) + 8 + data +
                          (data & 1);
    put32(h, fits ? static_cast<uint32_t>(riff) : 0xFFFFFFFFu);
    put_id(h, "WAVE");
    if (rf64) {
        put_id(h, "ds64");
        put32(h, ds64_size);
        put64(h, riff);
        put64(h, data);
        put64(h, w.frames);
        put32(h, 0);
    } else if (reserve_ds64) {
        // Takes 8 + 28 bytes, exactly what ds64 takes, so the chunks after it keep their offsets
        // when the header is rewritten.
        put_id(h, "JUNK");
        put32(h, ds64_size);
        h.insert(h.end(), ds64_size, 0);
    }
    put_id(h, "fmt ");
    put32(h, fmt_size);
    put16(h, extensible ? 0xFFFE : is_float(w.format) ? 3 : 1);
    put16(h, static_cast<uint32_t>(w.channels));
    put32(h, static_cast<uint32_t>(w.sample_rate));
    put32(h, static_cast<uint32_t>(w.sample_rate) * block);
    put16(h, block);
    put16(h, bps * 8);
    // The 22 bytes are valid bits (2), speaker mask (4) and GUID (16); with this field they bring
    // the 16-byte base to 40. Two-channel float has no extension and stops at 18.
    if (fmt_size > 16) put16(h, extensible ? 22 : 0);  // cbSize
    if (extensible) {
        put16(h, bps * 8);  // valid bits
        // Speaker positions: front centre for mono, front left and right for stereo.
        put32(h, w.channels == 1 ? 0x4 : w.channels == 2 ? 0x3 : 0);
        // Sub-format GUID 0000000x-0000-0010-8000-00AA00389B71, x = 1 PCM, 3 float.
        static constexpr uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The format tag forms the first two bytes of the GUID, and the tail supplies the other
        // 14.
        put16(h, is_float(w.format) ? 3 : 1);
        for (uint8_t b : tail) h.push_back(b);
    }
    if (fact) {
        put_id(h, "fact");
        put32(h, 4);
        // Tested on the frame count itself, not on wav_fits: an RF64 file can still have a count
        // that fits here.
        put32(h, w.frames <= 0xFFFFFFFFull ? static_cast<uint32_t>(w.frames) : 0xFFFFFFFFu);
    }
    put_id(h, "data");
    // Unlike the RIFF size, this leaves out the pad byte.
    put32(h, fits ? static_cast<uint32_t>(data) : 0xFFFFFFFFu);
    return h;
}

}  // namespace zeb::host
