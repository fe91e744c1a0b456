// SPDX-License-Identifier: MIT
#include "reader_convert.h"

#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zeb_mp3/mp3_reader.h"

namespace zeb::reader {

namespace {

// Round to nearest, ties to even, then clip to [lo, hi]; NaN gives 0. Adding and
// taking away 1.5 x 2^52 rounds in the processor's default mode, so no library
// call is made per sample; values too large for that trick are clipped anyway.
// Written without branches so that the loops vectorise.
template <typename T>
inline T to_int(double v, double scale, double lo, double hi, int64_t& clipped) {
    double r = (v * scale + 0x1.8p52) - 0x1.8p52;
    const bool above = r > hi;
    const bool below = r < lo;
    clipped += int64_t{above} + int64_t{below};
    r = above ? hi : r;
    r = below ? lo : r;
    r = r == r ? r : 0.0;
    return static_cast<T>(r);
}

// Whether every value lies in [-hi, hi] (false for a NaN). Only a shortcut:
// either answer gives the same samples, so the SSE2 form needs no twin.
bool within(const double* pcm, size_t n, double hi) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d limit = _mm_set1_pd(hi), sign = _mm_set1_pd(-0.0);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; i + 2 <= n; i += 2) {
        ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(pcm + i)), limit));
    }
    if (_mm_movemask_pd(ok) != 3) return false;
#endif
    for (; i < n; ++i) {
        if (!(std::fabs(pcm[i]) <= hi)) return false;
    }
    return true;
}

template <typename T, typename Put>
void emit_as(const double* pcm, int in_ch, size_t n, int out_ch, T* out, Put put) {
    if (in_ch == out_ch) {
        const size_t total = n * static_cast<size_t>(out_ch);
        for (size_t i = 0; i < total; ++i) out[i] = put(pcm[i]);
    } else if (in_ch == 1) {
        for (size_t i = 0; i < n; ++i) {
            const T v = put(pcm[i]);
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = put((pcm[2 * i] + pcm[2 * i + 1]) * 0.5);
    }
}

// Rounds values that cannot clip (within() said so): the same result as
// to_int() for them, with nothing to count.
inline int32_t round_in_range(double v, double scale) { return static_cast<int32_t>((v * scale + 0x1.8p52) - 0x1.8p52); }

// Packed 24-bit samples in the machine's byte order.
struct s24 {
    uint8_t b[3];
};
inline s24 pack24(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    if constexpr (std::endian::native == std::endian::little) {
        return {{static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16)}};
    } else {
        return {{static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)}};
    }
}

// total samples that cannot clip, rounded to 24 bits: blocks of four packed
// into three whole words, the tail byte by byte.
void pack24_in_range(const double* pcm, size_t total, uint8_t* o) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= total; i += 4, o += 12) {
            uint32_t w[4];
            for (int k = 0; k < 4; ++k) w[k] = static_cast<uint32_t>(round_in_range(pcm[i + k], 8388608.0)) & 0xFFFFFF;
            const uint32_t packed[3] = {w[0] | w[1] << 24, w[1] >> 8 | w[2] << 16, w[2] >> 16 | w[3] << 8};
            std::memcpy(o, packed, 12);
        }
    }
    for (; i < total; ++i, o += 3) std::memcpy(o, pack24(round_in_range(pcm[i], 8388608.0)).b, 3);
}

}  // namespace

size_t sample_bytes(int format) {
    switch (format) {
        case MP3_READER_F64: return 8;
        case MP3_READER_F32: return 4;
        case MP3_READER_S16: return 2;
        case MP3_READER_S32: return 4;
        case MP3_READER_S24: return 3;
        default: return 0;
    }
}

void emit(const double* pcm, int in_ch, size_t n, int out_ch, int format, void* out, size_t at,
          int64_t& clipped) {
    const size_t first = at * static_cast<size_t>(out_ch);
    switch (format) {
        case MP3_READER_F64: {
            double* o = static_cast<double*>(out) + first;
            if (in_ch == out_ch) {
                std::memcpy(o, pcm, n * static_cast<size_t>(out_ch) * sizeof(double));
            } else {
                emit_as(pcm, in_ch, n, out_ch, o, [](double v) { return v; });
            }
            break;
        }
        case MP3_READER_F32:
            emit_as(pcm, in_ch, n, out_ch, static_cast<float*>(out) + first,
                    [](double v) { return static_cast<float>(v); });
            break;
        case MP3_READER_S16: {
            int16_t* o = static_cast<int16_t*>(out) + first;
            const size_t total = n * static_cast<size_t>(in_ch);
            if (in_ch == out_ch && within(pcm, total, 32767.0 / 32768.0)) {
                // Nothing can clip (and there is no NaN): round only.
                for (size_t i = 0; i < total; ++i) {
                    o[i] = static_cast<int16_t>(static_cast<int32_t>((pcm[i] * 32768.0 + 0x1.8p52) - 0x1.8p52));
                }
                break;
            }
            int64_t c = 0;
            emit_as(pcm, in_ch, n, out_ch, o,
                    [&c](double v) { return to_int<int16_t>(v, 32768.0, -32768.0, 32767.0, c); });
            clipped += c;
            break;
        }
        case MP3_READER_S32: {
            int32_t* o = static_cast<int32_t*>(out) + first;
            const size_t total = n * static_cast<size_t>(in_ch);
            if (in_ch == out_ch && within(pcm, total, 2147483647.0 / 2147483648.0)) {
                for (size_t i = 0; i < total; ++i) o[i] = round_in_range(pcm[i], 2147483648.0);
                break;
            }
            int64_t c = 0;
            emit_as(pcm, in_ch, n, out_ch, o,
                    [&c](double v) { return to_int<int32_t>(v, 2147483648.0, -2147483648.0, 2147483647.0, c); });
            clipped += c;
            break;
        }
        case MP3_READER_S24: {
            const size_t total = n * static_cast<size_t>(in_ch);
            if (in_ch == out_ch && within(pcm, total, 8388607.0 / 8388608.0)) {
                pack24_in_range(pcm, total, static_cast<uint8_t*>(out) + 3 * first);
                break;
            }
            int64_t c = 0;
            emit_as(pcm, in_ch, n, out_ch, reinterpret_cast<s24*>(static_cast<uint8_t*>(out) + 3 * first),
                    [&c](double v) { return pack24(to_int<int32_t>(v, 8388608.0, -8388608.0, 8388607.0, c)); });
            clipped += c;
            break;
        }
        default: break;
    }
}

}  // namespace zeb::reader
