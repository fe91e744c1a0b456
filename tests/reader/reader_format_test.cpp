// SPDX-License-Identifier: MIT
// Sample formats: f32, s16, s24 and s32 are the f64 values converted, rounded to
// nearest (ties to even) and clipped, with every clipped sample counted.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "reader_test_util.h"

namespace {

using reader_test::source_kind;

// Reads of `chunk` samples: shorter than a frame, every frame goes through the
// reader's own buffer; longer, whole frames go straight to the caller's.
template <typename T>
std::vector<T> read_as(const std::vector<uint8_t>& bytes, int format, int64_t& clipped, int64_t chunk = 1000,
                       int64_t* damaged = nullptr) {
    auto r = reader_test::open_as(source_kind::memory, bytes);
    EXPECT_NE(r.reader, nullptr);
    mp3_reader_info info = MP3_READER_INFO_INIT;
    mp3_reader_get_info(r.reader, &info);
    std::vector<T> out, buf(size_t(chunk * info.channels));
    int64_t n;
    while ((n = mp3_reader_read(r.reader, buf.data(), chunk, format)) > 0) {
        out.insert(out.end(), buf.begin(), buf.begin() + n * info.channels);
    }
    EXPECT_EQ(n, 0);
    mp3_reader_stats st = MP3_READER_STATS_INIT;
    mp3_reader_get_stats(r.reader, &st);
    clipped = st.samples_clipped;
    if (damaged != nullptr) *damaged = st.frames_damaged;
    mp3_reader_close(r.reader);
    return out;
}

template <typename T>
T expected_int(double v, double scale, int64_t& clipped) {
    const double s = std::nearbyint(v * scale);
    // The range is asymmetric and tested after rounding: at scale 32768, 32767.4 becomes 32767 and
    // is not counted, 32767.5 becomes 32768 and is clipped, and -1.0 gives exactly -32768, which
    // fits.
    const double hi = scale - 1, lo = -scale;
    if (s > hi) return ++clipped, T(hi);
    if (s < lo) return ++clipped, T(lo);
    return T(s);
}

// A packed 24-bit sample in the machine's byte order.
struct packed24 {
    uint8_t b[3];
    int32_t value() const {
        const bool le = std::endian::native == std::endian::little;
        const uint32_t u = le ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16
                              : uint32_t(b[2]) | uint32_t(b[1]) << 8 | uint32_t(b[0]) << 16;
        return int32_t(u << 8) >> 8;
    }
};
static_assert(sizeof(packed24) == 3);

// Three MPEG-1 Layer I mono frames (448 kbit/s, 32 kHz) with every subband at
// the largest sample and a scale factor of 1/4: the output goes beyond full
// scale (5.6 x), short of what the reader takes for damage (8 x); with a
// scale factor of 1/2, beyond it (11 x).
std::vector<uint8_t> overloaded_stream(int scale_index = 9) {
    std::vector<uint8_t> frame(672, 0);
    size_t bit = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            if ((v >> i) & 1) frame[bit / 8] |= uint8_t(0x80 >> (bit % 8));
        }
    };
    put(0xFFFFE8C0, 32);
    for (int sb = 0; sb < 32; ++sb) put(11, 4);  // 12-bit samples
    for (int sb = 0; sb < 32; ++sb) put(uint32_t(scale_index), 6);
    for (int s = 0; s < 12 * 32; ++s) put((s & 1) ? 0xFFF : 0x001, 12);
    std::vector<uint8_t> stream;
    for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

TEST(ReaderFormat, ConversionsRoundAndCountClipping) {
    for (const auto& [bytes, chunk] : {std::pair{reader_test::project_file("samples/demo.mp3"), int64_t{1000}},
                                       std::pair{reader_test::project_file("samples/demo.mp3"), int64_t{4096}},
                                       std::pair{overloaded_stream(), int64_t{1000}}}) {
        SCOPED_TRACE(chunk);
        int64_t none = 0;
        const std::vector<double> f64 = read_as<double>(bytes, MP3_READER_F64, none, chunk);
        ASSERT_FALSE(f64.empty());
        EXPECT_EQ(none, 0);
        int64_t c16 = 0, c24 = 0, c32 = 0, cf = 0, want16 = 0, want24 = 0, want32 = 0;
        const std::vector<float> f32 = read_as<float>(bytes, MP3_READER_F32, cf, chunk);
        const std::vector<int16_t> s16 = read_as<int16_t>(bytes, MP3_READER_S16, c16, chunk);
        const std::vector<int32_t> s32 = read_as<int32_t>(bytes, MP3_READER_S32, c32, chunk);
        const std::vector<packed24> s24 = read_as<packed24>(bytes, MP3_READER_S24, c24, chunk);
        ASSERT_EQ(s24.size(), f64.size());
        ASSERT_EQ(f32.size(), f64.size());
        ASSERT_EQ(s16.size(), f64.size());
        ASSERT_EQ(s32.size(), f64.size());
        EXPECT_EQ(cf, 0);
        for (size_t i = 0; i < f64.size(); ++i) {
            ASSERT_EQ(f32[i], float(f64[i])) << i;
            ASSERT_EQ(s16[i], expected_int<int16_t>(f64[i], 32768.0, want16)) << i;
            ASSERT_EQ(s32[i], expected_int<int32_t>(f64[i], 2147483648.0, want32)) << i;
            ASSERT_EQ(s24[i].value(), expected_int<int32_t>(f64[i], 8388608.0, want24)) << i;
        }
        EXPECT_EQ(c16, want16);
        EXPECT_EQ(c24, want24);
        EXPECT_EQ(c32, want32);
    }
    int64_t clipped = 0;
    read_as<int16_t>(overloaded_stream(), MP3_READER_S16, clipped);
    EXPECT_GT(clipped, 100);
}

// Frames beyond the overload limit are silence in every format, through the
// reader's buffer or straight into the caller's, and nothing counts as clipped.
TEST(ReaderFormat, OverloadedFramesAreSilenceInEveryFormat) {
    const std::vector<uint8_t> bytes = overloaded_stream(6);
    for (const int64_t chunk : {100, 4096}) {
        SCOPED_TRACE(chunk);
        int64_t clipped = -1, damaged = -1;
        for (const int16_t v : read_as<int16_t>(bytes, MP3_READER_S16, clipped, chunk, &damaged)) ASSERT_EQ(v, 0);
        EXPECT_EQ(clipped, 0);
        EXPECT_EQ(damaged, 3);
        for (const int32_t v : read_as<int32_t>(bytes, MP3_READER_S32, clipped, chunk, &damaged)) ASSERT_EQ(v, 0);
        EXPECT_EQ(clipped, 0);
        EXPECT_EQ(damaged, 3);
        for (const packed24 v : read_as<packed24>(bytes, MP3_READER_S24, clipped, chunk, &damaged)) {
            ASSERT_EQ(v.value(), 0);
        }
        EXPECT_EQ(clipped, 0);
        EXPECT_EQ(damaged, 3);
        for (const float v : read_as<float>(bytes, MP3_READER_F32, clipped, chunk, &damaged)) ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(clipped, 0);
        EXPECT_EQ(damaged, 3);
        const std::vector<double> f64 = read_as<double>(bytes, MP3_READER_F64, clipped, chunk, &damaged);
        EXPECT_EQ(f64.size(), 3u * 384);
        for (const double v : f64) ASSERT_EQ(v, 0.0);
        EXPECT_EQ(damaged, 3);
    }
}

TEST(ReaderFormat, BadArguments) {
    const std::vector<uint8_t> bytes = reader_test::project_file("samples/demo.mp3");
    auto r = reader_test::open_as(source_kind::memory, bytes);
    std::vector<double> buf(4000);
    EXPECT_EQ(mp3_reader_read(r.reader, buf.data(), 10, MP3_READER_S24 + 1), MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_read(r.reader, buf.data(), -1, MP3_READER_F64), MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_read(r.reader, nullptr, 10, MP3_READER_F64), MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_read(r.reader, nullptr, 0, MP3_READER_F64), 0);
    EXPECT_EQ(mp3_reader_read_frame(r.reader, nullptr, MP3_READER_F64, nullptr), MP3_READER_ERR_ARGUMENT);
    EXPECT_EQ(mp3_reader_seek(r.reader, -1), MP3_READER_ERR_ARGUMENT);
    // Nothing was lost by the rejected calls.
    EXPECT_EQ(mp3_reader_tell(r.reader), 0);
    EXPECT_EQ(mp3_reader_read(r.reader, buf.data(), 2000, MP3_READER_F64), 2000);
    mp3_reader_close(r.reader);
}

}  // namespace
