// SPDX-License-Identifier: MIT
// Two-lane forms of the synthesis kernels, shared by the SSE2, NEON and AVX
// files (each compiles them with its own code generation). Every lane performs
// the generic form's operations in the generic order: IEEE operations on
// vector lanes round exactly like scalar ones, and sign flips and the folded
// signs of synth_window_quad and synth_window_dual are exact.
#pragma once


#include <cstdint>
#include <cstring>
#include <utility>

#include "synth/synth.h"
#include "dsp/lane_ops.h"
#if defined(__AVX__)
#include <immintrin.h>
#endif
#include "synth/synth_tables.h"

namespace zeb {
namespace {

// The history vector of a column feeds two products (a sample's and its
// mirror's); GCC would load it again for the second as a memory operand, and
// the window sums are bound by their loads. Passing it through an empty
// statement that may change it keeps it in a register.
template <typename vector>
inline vector held(vector v) {
#if defined(__GNUC__) && ZEB_ARCH_X86
    __asm__("" : "+v"(v));
#elif defined(__GNUC__) && ZEB_ARCH_ARM64
    __asm__("" : "+w"(v));
#endif
    return v;
}

// ---- one channel's DCT into its own layout (columns contiguous), the values
// of one block half in the two lanes

// (a[x], a[y]) as lanes 0 and 1.
inline v2 pair(const double* a, int x, int y) { return v2_load_high(v2_load_low(a + x), a + y); }
inline void add_in_place(double* a, int dst, int src) {
    v2_store_low(a + dst, v2_add_low(v2_load_low(a + dst), v2_load_low(a + src)));
}
// Lane 0 to col17[r], lane 1 to col16[r].
inline void put_row(double* col17, double* col16, int r, v2 v) {
    v2_store_low(col17 + r, v);
    v2_store_high(col16 + r, v);
}

// One butterfly stage with blocks of n >= 4 values, two values of i at a time:
// the high partners are read and written in reversed lane order.
inline void butterfly_stage(double* out, const double* in, const double* c, int n) {
    for (int base = 0, blk = 0; base < 32; base += n, ++blk) {
        for (int i = 0; i < n / 2; i += 2) {
            const v2 lo = v2_load(in + base + i);
            const v2 hi = v2_swap(v2_load(in + base + n - 2 - i));
            const v2 d = (blk & 1) ? v2_sub(hi, lo) : v2_sub(lo, hi);
            v2_store(out + base + i, v2_add(lo, hi));
            v2_store(out + base + n - 2 - i, v2_swap(v2_mul(d, v2_load(c + i))));
        }
    }
}

// The recombination and both output columns of one channel from its last
// stage's values a[0..31] (changed in place).
inline void dct32_single_columns(double* col17, double* col16, double* a) {
    for (int g = 0; g < 32; g += 8) {
        add_in_place(a, g + 2, g + 3);
        add_in_place(a, g + 6, g + 7);
        add_in_place(a, g + 4, g + 6);
        add_in_place(a, g + 6, g + 5);
        add_in_place(a, g + 5, g + 7);
    }

    // Rows as (17-value column, 16-value column) lane pairs; additions are
    // commutative, so each lane is the generic form's sum exactly.
    const v2 t1 = v2_add(v2_broadcast(a + 25), pair(a, 30, 29));
    const v2 t5 = v2_add(pair(a, 26, 27), pair(a, 30, 29));
    const v2 t9 = v2_add(pair(a, 26, 27), pair(a, 28, 31));
    const v2 t13 = v2_add(pair(a, 24, 23), pair(a, 28, 31));  // a24 + a28, a23 + a31
    put_row(col17, col16, 0, v2_broadcast(a + 1));
    put_row(col17, col16, 1, v2_add(t1, v2_broadcast(a + 17)));
    put_row(col17, col16, 2, v2_add(v2_broadcast(a + 9), pair(a, 14, 13)));
    put_row(col17, col16, 3, v2_add(t1, pair(a, 22, 21)));
    put_row(col17, col16, 4, pair(a, 6, 5));
    put_row(col17, col16, 5, v2_add(t5, pair(a, 22, 21)));
    put_row(col17, col16, 6, v2_add(pair(a, 10, 11), pair(a, 14, 13)));
    put_row(col17, col16, 7, v2_add(t5, pair(a, 18, 19)));
    put_row(col17, col16, 8, pair(a, 2, 3));
    put_row(col17, col16, 9, v2_add(t9, pair(a, 18, 19)));
    put_row(col17, col16, 10, v2_add(pair(a, 10, 11), pair(a, 12, 15)));
    put_row(col17, col16, 11, v2_add(t9, pair(a, 20, 23)));
    put_row(col17, col16, 12, pair(a, 4, 7));
    // Rows 13..15: the 16-value column has no second term; add_sd keeps lane 1.
    put_row(col17, col16, 13, v2_add_low(t13, v2_load_low(a + 20)));
    put_row(col17, col16, 14, v2_add_low(pair(a, 8, 15), v2_load_low(a + 12)));
    put_row(col17, col16, 15, v2_add_low(pair(a, 16, 31), t13));
    v2_store_low(col17 + 16, v2_load_low(a + 0));
}

inline void dct32_mono_lanes(double* col17, double* col16, const double* samples) {
    alignas(16) double a[32];
    alignas(16) double b[32];
    butterfly_stage(a, samples, dct_cos[0], 32);
    butterfly_stage(b, a, dct_cos[1], 16);
    butterfly_stage(a, b, dct_cos[2], 8);
    butterfly_stage(b, a, dct_cos[3], 4);

    // Last stage, blocks of two, an even and an odd block at a time: the even
    // block takes lo - hi, the odd one hi - lo.
    const v2 c4 = v2_set(dct_cos[4][0]);
    for (int base = 0; base < 32; base += 4) {
        const v2 v0 = v2_load(b + base);      // lo, hi of the even block
        const v2 v1 = v2_load(b + base + 2);  // lo, hi of the odd block
        const v2 first = v2_low_high(v0, v1);   // even lo, odd hi
        const v2 second = v2_high_low(v0, v1);  // even hi, odd lo
        const v2 sum = v2_add(first, second);
        const v2 diff = v2_mul(v2_sub(first, second), c4);
        v2_store(a + base, v2_lows(sum, diff));
        v2_store(a + base + 2, v2_highs(sum, diff));
    }

    dct32_single_columns(col17, col16, a);
}

// ---- both channels' DCT: lane 0 left, lane 1 right, the generic form's steps

// The recombination inside one block of eight.
inline void dct32_pair_group(v2* a) {
    a[2] = v2_add(a[2], a[3]);
    a[6] = v2_add(a[6], a[7]);
    a[4] = v2_add(a[4], a[6]);
    a[6] = v2_add(a[6], a[5]);
    a[5] = v2_add(a[5], a[7]);
}

// Where the pair forms put their two channels' columns (of two channels, or
// of one channel's two slots).
struct dct32_pair_places {
    double* left17;
    double* left16;
    double* right17;
    double* right16;
};

// Rows r = 0..n-1 of both channels (lanes left, right) into each channel's
// column, two neighbouring rows at a time.
template <int n>
inline void put_split(double* left, double* right, const v2* rows) {
    int r = 0;
#if defined(__AVX__)
    // Four rows at a time: rows r, r + 2 and r + 1, r + 3 side by side, then
    // each channel's four values.
    for (; r + 3 < n; r += 4) {
        const __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(rows[r]), rows[r + 2], 1);
        const __m256d y = _mm256_insertf128_pd(_mm256_castpd128_pd256(rows[r + 1]), rows[r + 3], 1);
        _mm256_storeu_pd(left + r, _mm256_unpacklo_pd(x, y));
        _mm256_storeu_pd(right + r, _mm256_unpackhi_pd(x, y));
    }
#endif
    for (; r + 1 < n; r += 2) {
        v2_store(left + r, v2_lows(rows[r], rows[r + 1]));
        v2_store(right + r, v2_highs(rows[r], rows[r + 1]));
    }
    if (n & 1) {
        v2_store_low(left + n - 1, rows[n - 1]);
        v2_store_high(right + n - 1, rows[n - 1]);
    }
}

// The two output columns from the recombined values.
inline void dct32_pair_columns(const dct32_pair_places& to, const v2* a) {
    auto add = [](v2 x, v2 y) { return v2_add(x, y); };
    v2 c17[17], c16[16];
    auto put17 = [&c17](int r, v2 v) { c17[r] = v; };
    auto put16 = [&c16](int r, v2 v) { c16[r] = v; };
    const v2 t1 = add(a[25], a[30]), u1 = add(a[25], a[29]);
    const v2 t5 = add(a[26], a[30]), u5 = add(a[27], a[29]);
    const v2 t9 = add(a[26], a[28]), u9 = add(a[27], a[31]);
    const v2 t13 = add(a[24], a[28]);
    put17(0, a[1]);
    put17(1, add(t1, a[17]));
    put17(2, add(a[9], a[14]));
    put17(3, add(a[22], t1));
    put17(4, a[6]);
    put17(5, add(t5, a[22]));
    put17(6, add(a[10], a[14]));
    put17(7, add(a[18], t5));
    put17(8, a[2]);
    put17(9, add(t9, a[18]));
    put17(10, add(a[10], a[12]));
    put17(11, add(a[20], t9));
    put17(12, a[4]);
    put17(13, add(t13, a[20]));
    put17(14, add(a[8], a[12]));
    put17(15, add(a[16], t13));
    put17(16, a[0]);

    put16(0, a[1]);
    put16(1, add(a[17], u1));
    put16(2, add(a[9], a[13]));
    put16(3, add(u1, a[21]));
    put16(4, a[5]);
    put16(5, add(a[21], u5));
    put16(6, add(a[11], a[13]));
    put16(7, add(u5, a[19]));
    put16(8, a[3]);
    put16(9, add(a[19], u9));
    put16(10, add(a[11], a[15]));
    put16(11, add(u9, a[23]));
    put16(12, a[7]);
    put16(13, add(a[23], a[31]));
    put16(14, a[15]);
    put16(15, a[31]);
    put_split<17>(to.left17, to.right17, c17);
    put_split<16>(to.left16, to.right16, c16);
}

// The first two stages for the eight elements i, i + 1, 14 - i, 15 - i, 16 + i,
// 17 + i, 30 - i, 31 - i, which depend only on each other.
template <int i>
inline void dct32_pair_first_stages(v2* b, const double* left, const double* right) {
    v2 s[32];
    auto two = [&](int k) {
        const v2 l = v2_load(left + k);
        const v2 r = v2_load(right + k);
        s[k] = v2_lows(l, r);
        s[k + 1] = v2_highs(l, r);
    };
    two(i);
    two(14 - i);
    two(16 + i);
    two(30 - i);
    const double* c0 = dct_cos[0];
    const double* c1 = dct_cos[1];
    v2 a[32];
    auto first = [&](int j) {
        a[j] = v2_add(s[j], s[31 - j]);
        a[31 - j] = v2_mul(v2_sub(s[j], s[31 - j]), v2_set(c0[j]));
    };
    first(i);
    first(i + 1);
    first(14 - i);
    first(15 - i);
    auto second = [&](int j) {
        b[j] = v2_add(a[j], a[15 - j]);
        b[15 - j] = v2_mul(v2_sub(a[j], a[15 - j]), v2_set(c1[j]));
        b[16 + j] = v2_add(a[16 + j], a[31 - j]);
        b[31 - j] = v2_mul(v2_sub(a[31 - j], a[16 + j]), v2_set(c1[j]));
    };
    second(i);
    second(i + 1);
}

// Both channels' DCT, lane 0 left and lane 1 right, in the order of blocks
// rather than of stages: the first two stages for each set of eight elements
// that depend on each other, then the last three and the recombination one
// block of eight at a time, in registers. Each value gets the generic form's
// operations; only the order across independent values differs, and it keeps
// the stores down to one per value and pass.
inline void dct32_pair_blocked(const dct32_pair_places& to, const double* left, const double* right) {
    v2 b[32];
    dct32_pair_first_stages<0>(b, left, right);
    dct32_pair_first_stages<2>(b, left, right);
    dct32_pair_first_stages<4>(b, left, right);
    dct32_pair_first_stages<6>(b, left, right);

    v2 e[32];
    const double* c2 = dct_cos[2];
    const v2 c30 = v2_set(dct_cos[3][0]), c31 = v2_set(dct_cos[3][1]), c4 = v2_set(dct_cos[4][0]);
    for (int g = 0; g < 32; g += 8) {
        const v2* in = b + g;
        const bool odd8 = (g & 8) != 0;
        v2 x[8], y[8];
        for (int i = 0; i < 4; ++i) {
            x[i] = v2_add(in[i], in[7 - i]);
            x[7 - i] = v2_mul(odd8 ? v2_sub(in[7 - i], in[i]) : v2_sub(in[i], in[7 - i]), v2_set(c2[i]));
        }
        // Blocks of four: the first even, the second odd.
        y[0] = v2_add(x[0], x[3]);
        y[3] = v2_mul(v2_sub(x[0], x[3]), c30);
        y[1] = v2_add(x[1], x[2]);
        y[2] = v2_mul(v2_sub(x[1], x[2]), c31);
        y[4] = v2_add(x[4], x[7]);
        y[7] = v2_mul(v2_sub(x[7], x[4]), c30);
        y[5] = v2_add(x[5], x[6]);
        y[6] = v2_mul(v2_sub(x[6], x[5]), c31);
        // Blocks of two: even, odd, even, odd.
        v2* z = e + g;
        for (int t = 0; t < 8; t += 2) {
            z[t] = v2_add(y[t], y[t + 1]);
            z[t + 1] = v2_mul((t & 2) ? v2_sub(y[t + 1], y[t]) : v2_sub(y[t], y[t + 1]), c4);
        }
        dct32_pair_group(z);
    }
    dct32_pair_columns(to, e);
}

// The table entries from a pair form: two channels, or one channel's two
// slots (the pair form's lanes are independent, so every value is the
// one-channel form's).
template <void (*pair)(const dct32_pair_places&, const double*, const double*)>
inline void dct32_both(double* col17, double* col16, const double* left, const double* right) {
    pair({col17, col16, col17 + synth_channel_size, col16 + synth_channel_size}, left, right);
}

template <void (*pair)(const dct32_pair_places&, const double*, const double*)>
inline void dct32_mono_two(double* col17, double* col16, double* next, const double* first, const double* second) {
    pair({col17, col16, next, next + synth_stride}, first, second);
}

inline void dct32_lanes(double* col17, double* col16, const double* left, const double* right) {
    dct32_both<dct32_pair_blocked>(col17, col16, left, right);
}

inline void dct32_mono_two_lanes(double* col17, double* col16, double* next, const double* first,
                                 const double* second) {
    dct32_mono_two<dct32_pair_blocked>(col17, col16, next, first, second);
}

// ---- window sums. Row k's column c sits at table entry 32 k + 16 - o + c;
// sample k takes the fwd factors, its mirror 32 - k the mir ones (rows 0 and
// 16 have no mirror). Each sum is a chain of sixteen dependent additions that
// must keep its order, so rows run in groups whose chains overlap.

// A column's pointers opaque to clang in WebAssembly: it then derives its
// addresses from them with offsets that the loads carry, instead of adding
// negative offsets to a pointer of its own (one add for each load in V8).
template <typename A, typename B>
inline void opaque_in_wasm([[maybe_unused]] A& a, [[maybe_unused]] B& b) {
#if defined(__wasm__)
    __asm__("" : "+r"(a), "+r"(b));
#endif
}

// step(c) for the columns c = 1..15 in order, `per` columns a pass of the
// loop (the columns that do not fill a pass first): fewer passes for engines
// that pay for each (V8 checks the stack in every pass and computes the
// pass's addresses anew), without unrolling the loop whole, which in
// WebAssembly lets V8 hoist every load and spill them.
template <int per, typename F>
inline void columns_after_first(F&& step) {
    for (int c = 1; c <= 15 % per; ++c) step(c);
    ZEB_WASM_ROLLED
    for (int c = 1 + 15 % per; c < 16; c += per) {
        for (int j = 0; j < per; ++j) step(c + j);
    }
}

// Two channels: lanes (row k, row k + 1) of a column of each channel feed
// samples k, k + 1 (fwd) and their mirrors 32 - k, 31 - k (mir), the factors
// loaded once for both channels; `pairs` such pairs of rows from row first at
// a time, four chains each. Row 0's mirror is computed and not stored.
template <int pairs, int columns>
inline void both_rows(uint8_t* out, const double* half, const double (*wc)[2][16], int first) {
    auto put = [out](int j, v2 v) { v2_store(reinterpret_cast<double*>(out + 16 * j), v); };
    const double* right = half + synth_channel_size;
    v2 f[2][pairs], m[2][pairs];
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        const v2 wf = v2_load(wc[0][0] + k), wm = v2_load(wc[0][1] + k);
        const v2 l = held(v2_load(half + k)), r = held(v2_load(right + k));
        f[0][i] = v2_mul(l, wf);
        m[0][i] = v2_mul(l, wm);
        f[1][i] = v2_mul(r, wf);
        m[1][i] = v2_mul(r, wm);
    }
    columns_after_first<columns>([&](int c) {
        const double(*wcc)[16] = wc[c];
        const double* hc = half + synth_stride * c;
        opaque_in_wasm(wcc, hc);
        for (int i = 0; i < pairs; ++i) {
            const int k = first + 2 * i;
            const v2 wf = held(v2_load(wcc[0] + k)), wm = held(v2_load(wcc[1] + k));
            const v2 l = held(v2_load(hc + k)), r = held(v2_load(hc + synth_channel_size + k));
            f[0][i] = v2_add(f[0][i], v2_mul(l, wf));
            m[0][i] = v2_add(m[0][i], v2_mul(l, wm));
            f[1][i] = v2_add(f[1][i], v2_mul(r, wf));
            m[1][i] = v2_add(m[1][i], v2_mul(r, wm));
        }
    });
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        put(k, v2_lows(f[0][i], f[1][i]));
        put(k + 1, v2_highs(f[0][i], f[1][i]));
        if (k > 0) put(32 - k, v2_lows(m[0][i], m[1][i]));
        put(31 - k, v2_highs(m[0][i], m[1][i]));
    }
}

// Row 16 of two channels (lanes left, right): its even columns, no mirror.
inline void both_row16(uint8_t* out, const double* half, int offset) {
    const double(*w)[4] = synth_window_quad + 16 - offset + 32 * 16;
    const double* l = half + 16;
    const double* r = half + synth_channel_size + 16;
    auto at = [l, r](int c) { return v2_load_high(v2_load_low(l + synth_stride * c), r + synth_stride * c); };
    v2 v = v2_mul(at(0), v2_load(w[0]));
    for (int c = 2; c < 16; c += 2) v = v2_add(v, v2_mul(at(c), v2_load(w[c])));
    v2_store(reinterpret_cast<double*>(out + 16 * 16), v);
}

// Rows 0..15 in passes of `pairs` pairs of rows of both channels (four chains per
// pair), `columns` columns per pass of the column loop. The tier chooses both
// for its registers: two pairs (eight sums) a column suit SSE2 and NEON; V8
// spills some of eight sums in WebAssembly, which takes one pair (four sums)
// and two columns.
template <int pairs, int columns, int... g>
inline void both_row_passes(uint8_t* out, const double* half, const double (*wc)[2][16],
                            std::integer_sequence<int, g...>) {
    (both_rows<pairs, columns>(out, half, wc, 2 * pairs * g), ...);
}

template <int pairs, int columns = 1>
inline void window_sum_lanes(uint8_t* out, const double* half, int offset) {
    both_row_passes<pairs, columns>(out, half, synth_window_cols + 16 - offset,
                                    std::make_integer_sequence<int, 8 / pairs>());
    both_row16(out, half, offset);
}

// One channel: lanes (row k, row k + 1) of a column feed
// samples k, k + 1 (fwd) and their mirrors 32 - k, 31 - k (mir), so each
// history load serves four products. `pairs` row pairs at a time keep twice
// as many chains in flight; row 0's mirror lane is computed and not stored.
template <int first, int pairs, int columns>
inline void mono_rows(uint8_t* out, const double* half, const double (*wc)[2][16]) {
    auto at = [out](int j) { return reinterpret_cast<double*>(out + 8 * j); };
    v2 f[pairs], m[pairs];
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        const v2 h = held(v2_load(half + k));
        f[i] = v2_mul(h, v2_load(wc[0][0] + k));
        m[i] = v2_mul(h, v2_load(wc[0][1] + k));
    }
    columns_after_first<columns>([&](int c) {
        const double(*wcc)[16] = wc[c];
        const double* hc = half + synth_stride * c;
        opaque_in_wasm(wcc, hc);
        for (int i = 0; i < pairs; ++i) {
            const int k = first + 2 * i;
            const v2 h = held(v2_load(hc + k));
            f[i] = v2_add(f[i], v2_mul(h, v2_load(wcc[0] + k)));
            m[i] = v2_add(m[i], v2_mul(h, v2_load(wcc[1] + k)));
        }
    });
    for (int i = 0; i < pairs; ++i) {
        const int k = first + 2 * i;
        v2_store(at(k), f[i]);
        const v2 r = v2_swap(m[i]);  // mirrors 31 - k, 32 - k
        if (k > 0) {
            v2_store(at(31 - k), r);
        } else {
            const double y = v2_first(r);  // any alignment
            std::memcpy(out + 8 * 31, &y, 8);
        }
    }
}

// Row 16 of one channel: its even columns, no mirror.
inline void mono_row16(uint8_t* out, const double* half, int offset) {
    const double(*w)[2] = synth_window_dual + 16 - offset + 32 * 16;
    const double* h = half + 16;
    v2 v = v2_mul_low(v2_load_low(h), v2_load_low(w[0]));
    for (int c = 2; c < 16; c += 2) {
        v = v2_add_low(v, v2_mul_low(v2_load_low(h + synth_stride * c), v2_load_low(w[c])));
    }
    const double y = v2_first(v);
    std::memcpy(out + 8 * 16, &y, 8);
}

// Rows first..15 in groups of `pairs` row pairs, the last group taking what
// is left.
template <int first, int pairs, int columns>
inline void mono_row_groups(uint8_t* out, const double* half, const double (*wc)[2][16]) {
    constexpr int left = (16 - first) / 2;
    mono_rows<first, (pairs < left ? pairs : left), columns>(out, half, wc);
    if constexpr (pairs < left) mono_row_groups<first + 2 * pairs, pairs, columns>(out, half, wc);
}

// The groups and the columns per pass are the tier's choice, as for two
// channels: four pairs (eight sums) a column for SSE2 and NEON; fewer sums
// for WebAssembly.
template <int pairs, int columns = 1>
inline void window_mono_lanes(uint8_t* out, const double* half, int offset) {
    mono_row_groups<0, pairs, columns>(out, half, synth_window_cols + 16 - offset);
    mono_row16(out, half, offset);
}

}  // namespace
}  // namespace zeb
