// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host_wav.h"

namespace {

using namespace zeb::host;

// Takes the n bytes from at, last one first, so the lowest address ends up in the low bits: 44 AC
// 00 00 gives 0xAC44 = 44100. The result holds 32 bits, so n is at most 4, and the caller must
// keep at + n within b.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + size_t(i)];
    return v;
}

// Finds a chunk's payload offset in a RIFF header, or 0.
size_t chunk(const std::vector<uint8_t>& h, const char* id) {
    // The first chunk follows the 12 bytes of RIFF, size and WAVE; each step skips an 8-byte chunk
    // header plus its payload. A payload can't start before offset 20, so 0 is free to mean
    // absent.
    for (size_t at = 12; at + 8 <= h.size(); at += 8 + le(h, at + 4, 4)) {
        if (std::memcmp(&h[at], id, 4) == 0) return at + 8;
        // Tested after the match, so that "data" itself can be found. The walk must end here,
        // since this chunk's size counts samples the header doesn't contain.
        if (std::memcmp(&h[at], "data", 4) == 0) break;
    }
    return 0;
}

TEST(HostWav, HeaderPerFormat) {
    struct row {
        sample_format f;
        int channels;
        uint32_t tag;      // format tag in "fmt "
        uint32_t subtype;  // sub-format of WAVE_FORMAT_EXTENSIBLE, 0 when not extensible
        bool fact;
    };
    const row rows[] = {
        {sample_format::s16, 2, 1, 0, false},      {sample_format::s16, 1, 1, 0, false},
        {sample_format::s24, 2, 0xFFFE, 1, true},  {sample_format::s32, 1, 0xFFFE, 1, true},
        {sample_format::f32, 2, 3, 0, true},       {sample_format::f64, 2, 3, 0, true},
    };
    for (const row& r : rows) {
        const wav_layout w{r.f, r.channels, 44100, 1001};
        const std::vector<uint8_t> h = wav_header(w);
        const int bps = bytes_per_sample(r.f);
        const uint32_t data = uint32_t(1001 * r.channels * bps);
        ASSERT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
        ASSERT_EQ(std::memcmp(&h[8], "WAVE", 4), 0);
        // The RIFF size leaves out its own first 8 bytes and counts a pad byte after odd-sized
        // data. Every row here has even data, such as 1001 * 2 * 3 = 6006 for stereo s24, so the
        // pad term adds 0.
        EXPECT_EQ(le(h, 4, 4), h.size() - 8 + data + (data & 1)) << sample_format_name(r.f);
        const size_t fmt = chunk(h, "fmt ");
        ASSERT_NE(fmt, 0u);
        EXPECT_EQ(le(h, fmt, 2), r.tag) << sample_format_name(r.f);
        EXPECT_EQ(le(h, fmt + 2, 2), uint32_t(r.channels));
        EXPECT_EQ(le(h, fmt + 4, 4), 44100u);
        EXPECT_EQ(le(h, fmt + 8, 4), uint32_t(44100 * r.channels * bps));
        EXPECT_EQ(le(h, fmt + 12, 2), uint32_t(r.channels * bps));
        EXPECT_EQ(le(h, fmt + 14, 2), uint32_t(8 * bps));
        if (r.subtype) {
            // The four bytes before a payload are its chunk size: 16 basic bytes, the 2-byte
            // extension length and the 22-byte extension make 40.
            EXPECT_EQ(le(h, fmt - 4, 4), 40u);
            EXPECT_EQ(le(h, fmt + 16, 2), 22u);
            EXPECT_EQ(le(h, fmt + 18, 2), uint32_t(8 * bps));
            // Speaker mask: front centre (4) for mono, front left and right (1 | 2) for stereo.
            EXPECT_EQ(le(h, fmt + 20, 4), r.channels == 1 ? 4u : 3u);
            EXPECT_EQ(le(h, fmt + 24, 2), r.subtype);
        }
        const size_t fact = chunk(h, "fact");
        EXPECT_EQ(fact != 0, r.fact) << sample_format_name(r.f);
        if (fact) {
            // Counted per channel, so stereo doesn't double it.
            EXPECT_EQ(le(h, fact, 4), 1001u);
        }
        // The header ends with the data chunk's header.
        ASSERT_EQ(std::memcmp(&h[h.size() - 8], "data", 4), 0);
        EXPECT_EQ(le(h, h.size() - 4, 4), data);
    }
}

// Past 4 GiB the header is RF64 with a ds64 chunk of the 64-bit sizes; room
// kept for it (a JUNK chunk) gives a plain header of the same length, so either
// can replace the other in place. A stream of unknown length stays plain RIFF.
TEST(HostWav, Rf64PastTheLimit) {
    // 300000000 frames of 16 bytes are 4.8e9 bytes, more than a 32-bit size can hold (4294967295).
    const wav_layout big{sample_format::f64, 2, 48000, 300000000};
    EXPECT_FALSE(wav_fits(big));
    const auto h = wav_header(big);
    ASSERT_EQ(std::memcmp(h.data(), "RF64", 4), 0);
    EXPECT_EQ(le(h, 4, 4), 0xFFFFFFFFu);
    ASSERT_EQ(std::memcmp(&h[12], "ds64", 4), 0);
    const uint64_t data = 300000000ull * 16;
    auto le64 = [&](size_t at) { return uint64_t(le(h, at, 4)) | uint64_t(le(h, at + 4, 4)) << 32; };
    // The ds64 payload starts at 12 + 8 = 20 with the RIFF size, followed by the data size and the
    // frame count, 8 bytes each.
    EXPECT_EQ(le64(20), h.size() - 8 + data);
    EXPECT_EQ(le64(28), data);
    EXPECT_EQ(le64(36), 300000000u);
    EXPECT_EQ(le(h, h.size() - 4, 4), 0xFFFFFFFFu);
    const wav_layout small{sample_format::f64, 2, 48000, 1000};
    const auto reserved = wav_header(small, true);
    EXPECT_EQ(reserved.size(), h.size());
    // Asking for the reserved room changes nothing once the layout needs RF64 anyway.
    EXPECT_EQ(wav_header(big, true), h);
    ASSERT_EQ(std::memcmp(&reserved[12], "JUNK", 4), 0);
    // The reserved chunk counts towards the RIFF size; 16000 is 1000 frames of 16 bytes.
    EXPECT_EQ(le(reserved, 4, 4), reserved.size() - 8 + 16000);
    const auto unknown = wav_header({sample_format::s16, 2, 44100, wav_unknown_frames});
    EXPECT_EQ(std::memcmp(unknown.data(), "RIFF", 4), 0);
    EXPECT_EQ(le(unknown, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(unknown, unknown.size() - 4, 4), 0xFFFFFFFFu);
}

TEST(HostWav, IntegerConversionRoundsAndClips) {
    struct row {
        double in;
        int32_t s16, s24;
        bool clipped;
    };
    // One 16-bit step is 256 steps of 24 bits, so a tie at 16 bits is exact at 24: 0.5 * lsb gives
    // 0 and 128.
    const double lsb = 1.0 / 32768;
    const row rows[] = {
        {0.0, 0, 0, false},
        {0.5 * lsb, 0, 128, false},          // tie: to even
        {1.5 * lsb, 2, 384, false},          // tie: to even
        {-0.75 * lsb, -1, -192, false},
        {-1.0, -32768, -8388608, false},     // full scale negative is representable
        {1.0, 32767, 8388607, true},         // full scale positive clips
        {2.5, 32767, 8388607, true},
        {-3.0, -32768, -8388608, true},
    };
    for (const row& r : rows) {
        for (sample_format f : {sample_format::s16, sample_format::s24}) {
            std::vector<uint8_t> out;
            uint64_t clipped = 0;
            convert_samples(&r.in, 1, f, out, clipped);
            const int bps = bytes_per_sample(f);
            ASSERT_EQ(out.size(), size_t(bps));
            // Moves the sample's sign bit up to bit 31 and shifts back to extend it: for s16,
            // 0xFFFF becomes 0xFFFF0000, then -1.
            int32_t v = int32_t(le(out, 0, bps) << (32 - 8 * bps)) >> (32 - 8 * bps);
            EXPECT_EQ(v, f == sample_format::s16 ? r.s16 : r.s24) << r.in;
            EXPECT_EQ(clipped, r.clipped ? 1u : 0u) << r.in;
        }
    }
    std::vector<uint8_t> out;
    uint64_t clipped = 0;
    // 1.0 scales to 2^31, one above the largest int32_t, and clips; -1.0 fits exactly, hence a
    // count of 1.
    const double in[2] = {1.0, -1.0};
    convert_samples(in, 2, sample_format::s32, out, clipped);
    EXPECT_EQ(le(out, 0, 4), 0x7FFFFFFFu);
    EXPECT_EQ(le(out, 4, 4), 0x80000000u);
    EXPECT_EQ(clipped, 1u);
}

TEST(HostWav, FloatFormatsKeepValues) {
    // -1.75 lies beyond full scale, yet the float formats must keep it and count no clipping.
    const double in[3] = {0.1, -1.75, 1e-30};
    std::vector<uint8_t> out;
    uint64_t clipped = 0;
    convert_samples(in, 3, sample_format::f64, out, clipped);
    // The second call appends to the same buffer: the f64 samples fill bytes 0 to 23, the f32
    // samples 24 to 35.
    convert_samples(in, 3, sample_format::f32, out, clipped);
    EXPECT_EQ(clipped, 0u);
    ASSERT_EQ(out.size(), 3u * 8 + 3u * 4);
    // Little-endian in the file, whatever the processor's byte order.
    auto le = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | out[at + size_t(b)];
        return v;
    };
    for (int i = 0; i < 3; ++i) {
        const uint64_t dv = le(size_t(8 * i), 8);
        const auto fv = static_cast<uint32_t>(le(24 + size_t(4 * i), 4));
        double d;
        float f;
        std::memcpy(&d, &dv, 8);
        std::memcpy(&f, &fv, 4);
        EXPECT_EQ(d, in[i]);
        // 0.1 has no exact float form, so the expected value is rounded to float as well.
        EXPECT_EQ(f, static_cast<float>(in[i]));
    }
}

}  // namespace
