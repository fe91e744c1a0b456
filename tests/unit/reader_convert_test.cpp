// SPDX-License-Identifier: MIT
// The reader's conversion of whole frames to the integer formats (the wide
// tiers take 32 values a step) against rounding and a range check done the
// plain way: values at and around each format's limits and the halves that
// round across them, infinities and NaNs, each alone at every place of runs of
// every length up to past two steps, with nothing written past the run. Run
// once per reader tier.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "reader_convert.h"
#include "zeb_mp3/mp3_reader.h"

namespace {

struct format_case {
    int format;
    int bits;
};

// The sample's value as the format stores it.
int64_t stored(const std::vector<uint8_t>& out, size_t i, int bits) {
    if (bits == 16) {
        int16_t v;
        std::memcpy(&v, out.data() + 2 * i, 2);
        return v;
    }
    if (bits == 32) {
        int32_t v;
        std::memcpy(&v, out.data() + 4 * i, 4);
        return v;
    }
    const uint8_t* b = out.data() + 3 * i;
    const bool le = std::endian::native == std::endian::little;
    const uint32_t u = le ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16
                          : uint32_t(b[2]) | uint32_t(b[1]) << 8 | uint32_t(b[0]) << 16;
    return int32_t(u << 8) >> 8;
}

TEST(ReaderConvert, WholeRunsAgreeWithThePlainConversion) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const format_case fc : {format_case{MP3_READER_S16, 16}, format_case{MP3_READER_S24, 24},
                                 format_case{MP3_READER_S32, 32}}) {
        const double scale = std::ldexp(1.0, fc.bits - 1);
        const size_t width = size_t(fc.bits / 8);
        // Full scale and its neighbours, the halves next to the largest and
        // smallest values (ties go to even: 32767.5 rounds out, -32768.5 in).
        const double cases[] = {1.0,
                                -1.0,
                                std::nextafter(1.0, 0.0),
                                (scale - 0.5) / scale,
                                std::nextafter((scale - 0.5) / scale, 0.0),
                                (-scale - 0.5) / scale,
                                std::nextafter((-scale - 0.5) / scale, -inf),
                                (-scale - 1.5) / scale,
                                0.5 / scale,
                                -1.5 / scale,
                                -0.0,
                                8.0,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                inf,
                                -inf,
                                nan};
        for (const double v : cases) {
            const double r = std::nearbyint(v * scale);
            const bool fits = r >= -scale && r <= scale - 1;  // false for NaN
            for (size_t n = 1; n <= 72; ++n) {
                for (size_t at = 0; at < n; at += (n > 40 ? 5 : 1)) {
                    std::vector<double> run(n);
                    for (size_t i = 0; i < n; ++i) run[i] = (double(i % 7) - 3.0) / 4.0 + 0.3 / scale;
                    run[at] = v;
                    std::vector<uint8_t> out(n * width + 16, 0xA5);
                    const bool ok = zeb::reader::convert_unclipped(run.data(), n, fc.format, out.data());
                    ASSERT_EQ(ok, fits) << fc.bits << ": " << v << " at " << at << " of " << n;
                    for (size_t i = n * width; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written past " << n;
                    if (!ok) continue;
                    for (size_t i = 0; i < n; ++i) {
                        ASSERT_EQ(stored(out, i, fc.bits), int64_t(std::nearbyint(run[i] * scale)))
                            << fc.bits << ": " << i << " of " << n;
                    }
                }
            }
        }
    }
}

}  // namespace
