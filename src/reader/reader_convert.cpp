// SPDX-License-Identifier: MIT
#include "reader_convert.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// to_int over total values in place of the same count, the clipped counted.
template <typename T>
inline void clip_into(const double* pcm, size_t total, T* out, double scale, double lo, double hi, int64_t& clipped) {
    int64_t c = 0;
    for (size_t i = 0; i < total; ++i) out[i] = to_int<T>(pcm[i], scale, lo, hi, c);
    clipped += c;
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

// The rounded integer of v x 2^(bits-1) when it lies in the format's range.
// Adding 1.5 x 2^52 rounds to an integer (ties to even) held in the low bits
// of the sum's pattern; taking the pattern of 1.5 x 2^52 away gives it as a
// 64-bit integer. Values out of range, infinities and NaN (whose patterns are
// far from 1.5 x 2^52) set bits of `bad`. Only integer operations and one
// multiply-add, no branch and no conversion that could overflow: the loops
// over it vectorise.
template <int Bits>
inline int64_t round_checked(double v, uint64_t& bad) {
    constexpr double scale = static_cast<double>(int64_t{1} << (Bits - 1));
    const double r = v * scale + 0x1.8p52;
    uint64_t b;
    std::memcpy(&b, &r, 8);
    const auto u = static_cast<int64_t>(b - 0x4338000000000000ull);
    bad |= (static_cast<uint64_t>(u) + (uint64_t{1} << (Bits - 1))) >> Bits;
    return u;
}

// Converts total samples without clipping; false when one of them would clip
// (or is NaN), in which case the caller converts them again the careful way.
template <int Bits, typename T>
inline bool convert_in_range(const double* pcm, size_t total, T* o) {
    uint64_t bad = 0;
    for (size_t i = 0; i < total; ++i) o[i] = static_cast<T>(round_checked<Bits>(pcm[i], bad));
    return bad == 0;
}

// Whether a magnitude is over limit (or NaN). With the sign bit cleared, a
// double's pattern orders as its magnitude, NaNs above infinity; adding
// (largest pattern - limit's) carries into the top bit exactly for the
// patterns over the limit's. Only 64-bit ands, adds and ors, which every SIMD
// tier has: the loop vectorises, and the answer is the plain comparison's.
inline bool beyond(const double* pcm, size_t n, double limit) {
    constexpr uint64_t magnitude = ~uint64_t{0} >> 1;
    const uint64_t gap = magnitude - std::bit_cast<uint64_t>(limit);
    // Sixteen values a step into as many sums, so that the ors do not wait on
    // each other: the check goes at the speed of the loads.
    uint64_t sums[16] = {};
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        for (size_t k = 0; k < 16; ++k) {
            uint64_t b;
            std::memcpy(&b, pcm + i + k, 8);
            sums[k] |= (b & magnitude) + gap;
        }
    }
    uint64_t over = 0;
    for (; i < n; ++i) {
        uint64_t b;
        std::memcpy(&b, pcm + i, 8);
        over |= (b & magnitude) + gap;
    }
    for (const uint64_t v : sums) over |= v;
    return (over >> 63) != 0;
}

// The values as floats, and beyond()'s look at them in the same pass.
inline bool float_within(const double* pcm, size_t n, double limit, float* out) {
    constexpr uint64_t magnitude = ~uint64_t{0} >> 1;
    const uint64_t gap = magnitude - std::bit_cast<uint64_t>(limit);
    uint64_t over = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t b;
        std::memcpy(&b, pcm + i, 8);
        over |= (b & magnitude) + gap;
        out[i] = static_cast<float>(pcm[i]);
    }
    return (over >> 63) == 0;
}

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

// As convert_in_range, packed to 24 bits: converted to words a block at a
// time, then each pair of words stored as one 8-byte word of which the next
// pair overwrites the top two bytes; the last pairs byte by byte, so that
// nothing is written past the samples.
inline bool pack24_in_range(const double* pcm, size_t total, uint8_t* o) {
    uint64_t bad = 0;
    int32_t w[256];
    for (size_t at = 0; at < total; at += 256) {
        const size_t m = total - at < 256 ? total - at : 256;
        for (size_t i = 0; i < m; ++i) w[i] = static_cast<int32_t>(round_checked<24>(pcm[at + i], bad));
        size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            const bool last = at + m == total;
            for (; i + 2 <= m && (!last || i + 4 <= m); i += 2, o += 6) {
                const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(w[i])) & 0xFFFFFF) |
                                   (static_cast<uint64_t>(static_cast<uint32_t>(w[i + 1]) & 0xFFFFFF) << 24);
                std::memcpy(o, &v, 8);
            }
        }
        for (; i < m; ++i, o += 3) std::memcpy(o, pack24(w[i]).b, 3);
    }
    return bad == 0;
}

// The same loops compiled for AVX2 where the processor has it: four samples a
// step instead of two. Integer results, so every tier gives the same bytes.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZEB_READER_AVX2_CONVERT 1
}  // namespace
}  // namespace zeb::reader
#include <immintrin.h>
namespace zeb::reader {
namespace {
__attribute__((target("avx2"))) bool convert16_avx2(const double* pcm, size_t total, int16_t* o) {
    return convert_in_range<16>(pcm, total, o);
}
__attribute__((target("avx2"))) bool convert32_avx2(const double* pcm, size_t total, int32_t* o) {
    return convert_in_range<32>(pcm, total, o);
}
// The clipping conversions of loud frames, the same loops four or eight
// values a step (integer results: the same bytes on every tier).
template <typename T>
__attribute__((target("avx2"))) void clip_avx2(const double* pcm, size_t total, T* o, double scale, double lo,
                                               double hi, int64_t& clipped) {
    clip_into(pcm, total, o, scale, lo, hi, clipped);
}
template <typename T>
__attribute__((target("avx512f"))) void clip_avx512(const double* pcm, size_t total, T* o, double scale, double lo,
                                                    double hi, int64_t& clipped) {
    clip_into(pcm, total, o, scale, lo, hi, clipped);
}
__attribute__((target("avx2"))) bool beyond_avx2(const double* pcm, size_t n, double limit) {
    return beyond(pcm, n, limit);
}
// The float conversion with its overload look, four or eight values a step
// (the rounding to float is the same on every tier).
__attribute__((target("avx2"))) bool float_within_avx2(const double* pcm, size_t n, double limit, float* out) {
    return float_within(pcm, n, limit, out);
}
__attribute__((target("avx512f"))) bool float_within_avx512(const double* pcm, size_t n, double limit, float* out) {
    return float_within(pcm, n, limit, out);
}
// Rounded, checked and packed in registers, eight values a step: the low
// words of the 64-bit results gathered (in order) into one register, each
// lane's four shuffled to twelve bytes; the second lane's store overwrites the
// first's last four bytes, and its own last four are overwritten by the next
// step. The steps stop short of the end, where the generic tail writes the
// last values, so nothing is written past the samples.
__attribute__((target("avx2"))) bool pack24_avx2(const double* pcm, size_t total, uint8_t* o) {
    const __m256d scale = _mm256_set1_pd(8388608.0);
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    const __m256i pattern = _mm256_set1_epi64x(0x4338000000000000);
    const __m256i half = _mm256_set1_epi64x(int64_t{1} << 23);
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m256i bad = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 10 <= total; i += 8, o += 24) {
        const __m256i a = _mm256_sub_epi64(
            _mm256_castpd_si256(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(pcm + i), scale), magic)), pattern);
        const __m256i b = _mm256_sub_epi64(
            _mm256_castpd_si256(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(pcm + i + 4), scale), magic)), pattern);
        bad = _mm256_or_si256(bad, _mm256_srli_epi64(_mm256_add_epi64(a, half), 24));
        bad = _mm256_or_si256(bad, _mm256_srli_epi64(_mm256_add_epi64(b, half), 24));
        // Per lane a0 a1 b0 b1 | a2 a3 b2 b3 (low words), then the middle pairs swapped.
        const __m256i mixed = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i words = _mm256_permute4x64_epi64(mixed, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i packed = _mm256_shuffle_epi8(words, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(packed, 1));
    }
    uint64_t tail_bad = 0;
    for (; i < total; ++i, o += 3) {
        std::memcpy(o, pack24(static_cast<int32_t>(round_checked<24>(pcm[i], tail_bad))).b, 3);
    }
    return _mm256_testz_si256(bad, bad) && tail_bad == 0;
}
// The overload look at the speed of 64-byte loads: the largest magnitude
// pattern (the sign bit cleared) against the limit's, which is over it exactly
// when some value is, as beyond() finds. The last values through masked loads,
// which read nothing past them. (The zero-masked max: GCC 12's plain form
// starts from an undefined value and warns.)
__attribute__((target("avx512f"))) bool beyond_avx512(const double* pcm, size_t n, double limit) {
    const __m512i magnitude = _mm512_set1_epi64(static_cast<long long>(~uint64_t{0} >> 1));
    __m512i m0 = _mm512_setzero_si512(), m1 = m0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        m0 = _mm512_maskz_max_epu64(0xFF, m0, _mm512_and_si512(_mm512_loadu_si512(pcm + i), magnitude));
        m1 = _mm512_maskz_max_epu64(0xFF, m1, _mm512_and_si512(_mm512_loadu_si512(pcm + i + 8), magnitude));
    }
    for (; i < n; i += 8) {
        const __mmask8 k = static_cast<__mmask8>(n - i >= 8 ? 0xFF : (1u << (n - i)) - 1);
        m0 = _mm512_maskz_max_epu64(0xFF, m0, _mm512_and_si512(_mm512_maskz_loadu_epi64(k, pcm + i), magnitude));
    }
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_maskz_max_epu64(0xFF, m0, m1));
    uint64_t largest = 0;
    for (const uint64_t v : lanes) largest = v > largest ? v : largest;
    return largest > std::bit_cast<uint64_t>(limit);
}
// convert_in_range in AVX-512, eight values a step, the last ones through
// masked loads and stores (nothing read or written past them): the words are
// the low bits of the same 64-bit results, stored by the narrowing moves.
// (The zero-masked and store forms: GCC 12's plain ones start from an
// undefined value and warn.)
template <int Bits, typename T>
__attribute__((target("avx512f"))) bool convert_avx512(const double* pcm, size_t total, T* o) {
    const __m512d scale = _mm512_set1_pd(static_cast<double>(int64_t{1} << (Bits - 1)));
    const __m512d magic = _mm512_set1_pd(0x1.8p52);
    const __m512i pattern = _mm512_set1_epi64(0x4338000000000000);
    const __m512i half = _mm512_set1_epi64(int64_t{1} << (Bits - 1));
    __m512i bad = _mm512_setzero_si512();
    for (size_t i = 0; i < total; i += 8) {
        const __mmask8 k = static_cast<__mmask8>(total - i >= 8 ? 0xFF : (1u << (total - i)) - 1);
        const __m512d v = _mm512_maskz_loadu_pd(k, pcm + i);
        const __m512i u = _mm512_sub_epi64(_mm512_castpd_si512(_mm512_add_pd(_mm512_mul_pd(v, scale), magic)), pattern);
        bad = _mm512_or_si512(bad, _mm512_maskz_srli_epi64(k, _mm512_add_epi64(u, half), Bits));
        if constexpr (Bits == 16) {
            _mm512_mask_cvtepi64_storeu_epi16(o + i, k, u);
        } else {
            _mm512_mask_cvtepi64_storeu_epi32(o + i, k, u);
        }
    }
    return _mm512_test_epi64_mask(bad, bad) == 0;
}
// convert_in_range for whole steps of 32 values with AVX-512BW. The sum is
// v + 1.5 x 2^(52-(Bits-1)) instead of v x 2^(Bits-1) + 1.5 x 2^52: the same
// real number scaled by a power of two, so it rounds the same way (ties to
// even), and its pattern less that of the constant is the same integer (while
// it is below 2^51 in size; above it, both are far out of range), without the
// multiply. The low word (or doubleword) of the pattern is the result's, the
// constant's low 32 bits being zero, so two-source permutes gather them from
// four vectors into one full store (the narrowing stores above take twice as
// long a value). The pattern plus (2^(Bits-1) - the constant's pattern) is the
// result plus 2^(Bits-1): below 2^Bits, unsigned, exactly when it is in range,
// so its running largest stands for the check (the zero-masked max: see
// beyond_avx512). The last values go through convert_avx512.
template <int Bits, typename T>
__attribute__((target("avx512f,avx512bw"))) bool convert_avx512bw(const double* pcm, size_t total, T* o) {
    static_assert(Bits == 16 || Bits == 32);
    constexpr double shift = 0x1.8p52 / static_cast<double>(int64_t{1} << (Bits - 1));
    const __m512d magic = _mm512_set1_pd(shift);
    const __m512i offset =
        _mm512_set1_epi64(static_cast<long long>((uint64_t{1} << (Bits - 1)) - std::bit_cast<uint64_t>(shift)));
    // Word 4k (doubleword 2k) of the pair of sources, for every k; the upper
    // half of the indices is the same, masked off in one result, kept in the other.
    const __m512i words = _mm512_set_epi16(60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0,  //
                                           60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0);
    const __m512i dwords = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    __m512i largest = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 32 <= total; i += 32) {
        __m512i v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm512_castpd_si512(_mm512_add_pd(_mm512_loadu_pd(pcm + i + 8 * k), magic));
            largest = _mm512_maskz_max_epu64(0xFF, largest, _mm512_add_epi64(v[k], offset));
        }
        if constexpr (Bits == 16) {
            const __m512i lo = _mm512_maskz_permutex2var_epi16(0x0000FFFF, v[0], words, v[1]);
            const __m512i hi = _mm512_maskz_permutex2var_epi16(0xFFFF0000, v[2], words, v[3]);
            _mm512_storeu_si512(o + i, _mm512_or_si512(lo, hi));
        } else {
            _mm512_storeu_si512(o + i, _mm512_permutex2var_epi32(v[0], dwords, v[1]));
            _mm512_storeu_si512(o + i + 16, _mm512_permutex2var_epi32(v[2], dwords, v[3]));
        }
    }
    const bool in_range = _mm512_cmpge_epu64_mask(largest, _mm512_set1_epi64(int64_t{1} << Bits)) == 0;
    return convert_avx512<Bits>(pcm + i, total - i, o + i) && in_range;
}
// ZEB_MP3_TIER=generic (or sse2) keeps the generic loops, =avx the AVX2 ones,
// for the tests that hold the tiers to the same bytes and for benchmarks.
const char* const tier = std::getenv("ZEB_MP3_TIER");
bool tier_is(const char* name) { return tier != nullptr && std::strcmp(tier, name) == 0; }
const bool have_avx2 = __builtin_cpu_supports("avx2") && !tier_is("generic") && !tier_is("sse2");
const bool have_avx512 = have_avx2 && __builtin_cpu_supports("avx512f") && !tier_is("avx");
const bool have_avx512bw = have_avx512 && __builtin_cpu_supports("avx512bw");
#endif

template <typename T>
void clip(const double* pcm, size_t total, T* o, double scale, double lo, double hi, int64_t& clipped) {
#if defined(ZEB_READER_AVX2_CONVERT)
    if (have_avx512) return clip_avx512(pcm, total, o, scale, lo, hi, clipped);
    if (have_avx2) return clip_avx2(pcm, total, o, scale, lo, hi, clipped);
#endif
    clip_into(pcm, total, o, scale, lo, hi, clipped);
}

bool convert16(const double* pcm, size_t total, int16_t* o) {
#if defined(ZEB_READER_AVX2_CONVERT)
    if (have_avx512bw) return convert_avx512bw<16>(pcm, total, o);
    if (have_avx512) return convert_avx512<16>(pcm, total, o);
    if (have_avx2) return convert16_avx2(pcm, total, o);
#endif
    return convert_in_range<16>(pcm, total, o);
}

bool convert32(const double* pcm, size_t total, int32_t* o) {
#if defined(ZEB_READER_AVX2_CONVERT)
    if (have_avx512bw) return convert_avx512bw<32>(pcm, total, o);
    if (have_avx512) return convert_avx512<32>(pcm, total, o);
    if (have_avx2) return convert32_avx2(pcm, total, o);
#endif
    return convert_in_range<32>(pcm, total, o);
}

bool pack24(const double* pcm, size_t total, uint8_t* o) {
#if defined(ZEB_READER_AVX2_CONVERT)
    if (have_avx2) return pack24_avx2(pcm, total, o);
#endif
    return pack24_in_range(pcm, total, o);
}

#if defined(__wasm_simd128__)
}  // namespace
}  // namespace zeb::reader
#include <wasm_simd128.h>
namespace zeb::reader {
namespace {
// beyond() in 128-bit vectors, eight values a step into four sums: clang's own
// vectorisation keeps sixteen sums, more than V8 holds in registers.
bool beyond_wasm128(const double* pcm, size_t n, double limit) {
    constexpr uint64_t magnitude = ~uint64_t{0} >> 1;
    const v128_t mask = wasm_i64x2_splat(static_cast<int64_t>(magnitude));
    const v128_t gap = wasm_i64x2_splat(static_cast<int64_t>(magnitude - std::bit_cast<uint64_t>(limit)));
    v128_t s0 = wasm_i64x2_splat(0), s1 = s0, s2 = s0, s3 = s0;
    auto step = [&](v128_t s, const double* p) {
        return wasm_v128_or(s, wasm_i64x2_add(wasm_v128_and(wasm_v128_load(p), mask), gap));
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        s0 = step(s0, pcm + i);
        s1 = step(s1, pcm + i + 2);
        s2 = step(s2, pcm + i + 4);
        s3 = step(s3, pcm + i + 6);
    }
    const v128_t s = wasm_v128_or(wasm_v128_or(s0, s1), wasm_v128_or(s2, s3));
    uint64_t over = static_cast<uint64_t>(wasm_i64x2_extract_lane(s, 0) | wasm_i64x2_extract_lane(s, 1));
    return (over >> 63) != 0 || beyond(pcm + i, n - i, limit);
}
#endif

}  // namespace

bool any_beyond(const double* pcm, size_t n, double limit) {
#if defined(ZEB_READER_AVX2_CONVERT)
    if (have_avx512) return beyond_avx512(pcm, n, limit);
    if (have_avx2) return beyond_avx2(pcm, n, limit);
#endif
#if defined(__wasm_simd128__)
    return beyond_wasm128(pcm, n, limit);
#else
    return beyond(pcm, n, limit);
#endif
}

bool convert_float_within(const double* pcm, size_t total, double limit, float* out) {
#if defined(ZEB_READER_AVX2_CONVERT)
    if (have_avx512) return float_within_avx512(pcm, total, limit, out);
    if (have_avx2) return float_within_avx2(pcm, total, limit, out);
#endif
    return float_within(pcm, total, limit, out);
}

bool convert_unclipped(const double* pcm, size_t total, int format, void* out) {
    switch (format) {
        case MP3_READER_S16: return convert16(pcm, total, static_cast<int16_t*>(out));
        case MP3_READER_S32: return convert32(pcm, total, static_cast<int32_t*>(out));
        case MP3_READER_S24: return pack24(pcm, total, static_cast<uint8_t*>(out));
        default: return false;
    }
}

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

namespace {

// emit() for the integer formats, clipping each value (after the fast
// conversion failed, or in place of it for a frame known to clip).
void emit_clipping(const double* pcm, int in_ch, size_t n, int out_ch, int format, void* out, size_t first,
                   int64_t& clipped) {
    if (in_ch == out_ch) {
        const size_t total = n * static_cast<size_t>(in_ch);
        if (format == MP3_READER_S32) {
            clip(pcm, total, static_cast<int32_t*>(out) + first, 2147483648.0, -2147483648.0, 2147483647.0, clipped);
            return;
        }
        // Clipped to words a block at a time (the loops vectorise best so),
        // then narrowed or packed.
        const bool s16 = format == MP3_READER_S16;
        auto* o16 = static_cast<int16_t*>(out) + first;
        auto* o24 = static_cast<uint8_t*>(out) + 3 * first;
        int32_t w[256];
        for (size_t at = 0; at < total; at += 256) {
            const size_t m = total - at < 256 ? total - at : 256;
            if (s16) {
                clip(pcm + at, m, w, 32768.0, -32768.0, 32767.0, clipped);
                for (size_t i = 0; i < m; ++i) o16[at + i] = static_cast<int16_t>(w[i]);
            } else {
                clip(pcm + at, m, w, 8388608.0, -8388608.0, 8388607.0, clipped);
                for (size_t i = 0; i < m; ++i, o24 += 3) std::memcpy(o24, pack24(w[i]).b, 3);
            }
        }
        return;
    }
    int64_t c = 0;
    switch (format) {
        case MP3_READER_S16:
            emit_as(pcm, in_ch, n, out_ch, static_cast<int16_t*>(out) + first,
                    [&c](double v) { return to_int<int16_t>(v, 32768.0, -32768.0, 32767.0, c); });
            break;
        case MP3_READER_S32:
            emit_as(pcm, in_ch, n, out_ch, static_cast<int32_t*>(out) + first,
                    [&c](double v) { return to_int<int32_t>(v, 2147483648.0, -2147483648.0, 2147483647.0, c); });
            break;
        case MP3_READER_S24:
            emit_as(pcm, in_ch, n, out_ch, reinterpret_cast<s24*>(static_cast<uint8_t*>(out) + 3 * first),
                    [&c](double v) { return pack24(to_int<int32_t>(v, 8388608.0, -8388608.0, 8388607.0, c)); });
            break;
        default: break;
    }
    clipped += c;
}

}  // namespace

void convert_clipping(const double* pcm, size_t total, int format, void* out, int64_t& clipped) {
    emit_clipping(pcm, 1, total, 1, format, out, 0, clipped);
}

void emit(const double* pcm, int in_ch, size_t n, int out_ch, int format, void* out, size_t at,
          int64_t& clipped) {
    const size_t first = at * static_cast<size_t>(out_ch);
    const size_t total = n * static_cast<size_t>(in_ch);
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
        case MP3_READER_S16:
            if (in_ch == out_ch && convert16(pcm, total, static_cast<int16_t*>(out) + first)) break;
            emit_clipping(pcm, in_ch, n, out_ch, format, out, first, clipped);
            break;
        case MP3_READER_S32:
            if (in_ch == out_ch && convert32(pcm, total, static_cast<int32_t*>(out) + first)) break;
            emit_clipping(pcm, in_ch, n, out_ch, format, out, first, clipped);
            break;
        case MP3_READER_S24:
            if (in_ch == out_ch && pack24(pcm, total, static_cast<uint8_t*>(out) + 3 * first)) break;
            emit_clipping(pcm, in_ch, n, out_ch, format, out, first, clipped);
            break;
        default: break;
    }
}

}  // namespace zeb::reader
