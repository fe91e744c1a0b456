// SPDX-License-Identifier: MIT
// Generic forms of the two synthesis kernels. The order of every operation is
// part of the contract: every vector tier reproduces it bit for bit, and the
// accuracy figures of the filterbank are measured with it.
#include <cstddef>
#include <cstring>

#include "synth/synth_kernels.h"
#include "synth/synth_tables.h"

namespace zeb {

namespace {

// One butterfly stage on blocks of n values; n is a constant so that the
// compiler can unroll it.
template <int n>
inline void butterfly_stage(double* out, const double* in, const double* c) {
    for (int base = 0, blk = 0; base < 32; base += n, ++blk) {
        for (int i = 0; i < n / 2; ++i) {
            const double lo = in[base + i];
            const double hi = in[base + n - 1 - i];
            out[base + i] = lo + hi;
            out[base + n - 1 - i] = (blk & 1) ? (hi - lo) * c[i] : (lo - hi) * c[i];
        }
    }
}

}  // namespace

// Unnormalised 32-point DCT Y[n] = sum_k S[k] cos((2k+1) n pi / 64) by five
// butterfly stages (80 multiplications) and a recombination. Stores
// Y[16], Y[15], ..., Y[0] down the 17-value column and Y[16], ..., Y[31] down
// the 16-value column: the values V[0], -V[33..48] and V[0..15] of the
// standard's matrixing that the window reads.
namespace {

// One channel; rows are 32 doubles apart (the element pairs of a half).
void dct32_one(double* col17, double* col16, const double* samples) {
    double a[32], b[32];
    // Stages alternate between the two scratch arrays; the result is in a.
    butterfly_stage<32>(a, samples, dct_cos[0]);
    butterfly_stage<16>(b, a, dct_cos[1]);
    butterfly_stage<8>(a, b, dct_cos[2]);
    butterfly_stage<4>(b, a, dct_cos[3]);
    butterfly_stage<2>(a, b, dct_cos[4]);

    for (int g = 0; g < 32; g += 8) {
        a[g + 2] += a[g + 3];
        a[g + 6] += a[g + 7];
        a[g + 4] += a[g + 6];
        a[g + 6] += a[g + 5];
        a[g + 5] += a[g + 7];
    }

    const double t1 = a[25] + a[30], u1 = a[25] + a[29];
    const double t5 = a[26] + a[30], u5 = a[27] + a[29];
    const double t9 = a[26] + a[28], u9 = a[27] + a[31];
    const double t13 = a[24] + a[28];
    col17[32 * 0] = a[1];
    col17[32 * 1] = t1 + a[17];
    col17[32 * 2] = a[9] + a[14];
    col17[32 * 3] = a[22] + t1;
    col17[32 * 4] = a[6];
    col17[32 * 5] = t5 + a[22];
    col17[32 * 6] = a[10] + a[14];
    col17[32 * 7] = a[18] + t5;
    col17[32 * 8] = a[2];
    col17[32 * 9] = t9 + a[18];
    col17[32 * 10] = a[10] + a[12];
    col17[32 * 11] = a[20] + t9;
    col17[32 * 12] = a[4];
    col17[32 * 13] = t13 + a[20];
    col17[32 * 14] = a[8] + a[12];
    col17[32 * 15] = a[16] + t13;
    col17[32 * 16] = a[0];

    col16[32 * 0] = a[1];
    col16[32 * 1] = a[17] + u1;
    col16[32 * 2] = a[9] + a[13];
    col16[32 * 3] = u1 + a[21];
    col16[32 * 4] = a[5];
    col16[32 * 5] = a[21] + u5;
    col16[32 * 6] = a[11] + a[13];
    col16[32 * 7] = u5 + a[19];
    col16[32 * 8] = a[3];
    col16[32 * 9] = a[19] + u9;
    col16[32 * 10] = a[11] + a[15];
    col16[32 * 11] = u9 + a[23];
    col16[32 * 12] = a[7];
    col16[32 * 13] = a[23] + a[31];
    col16[32 * 14] = a[15];
    col16[32 * 15] = a[31];
}

}  // namespace

void dct32_generic(double* col17, double* col16, const double* left, const double* right) {
    dct32_one(col17, col16, left);
    if (right != nullptr) dct32_one(col17 + 1, col16 + 1, right);
}

// 32 windowed sums of one channel of a history half, into y[0..31]. h is the
// half offset to the channel (elements 2 apart); window points at
// synth_window[16 - o] for the odd ring offset o, w0 at synth_window itself.
// Sums run strictly left to right.
namespace {

void window_one(double* y, const double* h, const double* window, int offset) {
    const double* w0 = window - (16 - offset);
    auto at = [h](int e) { return h[2 * e]; };

    // Rows 0..15: sixteen products, signs alternating +, -.
    for (int j = 0; j < 16; ++j) {
        const int e = 16 * j;
        const double* w = window + 32 * j;
        double v = at(e) * w[0];
        for (int c = 1; c < 16; c += 2) {
            v -= at(e + c) * w[c];
            if (c + 1 < 16) v += at(e + c + 1) * w[c + 1];
        }
        y[j] = v;
    }

    // Row 16: only its even columns are ever written.
    {
        const double* w = window + 512;
        double v = at(256) * w[0];
        for (int t = 2; t < 16; t += 2) v += at(256 + t) * w[t];
        y[16] = v;
    }

    // Rows 15 down to 1 again, window read backwards and every product subtracted.
    for (int j = 17; j < 32; ++j) {
        const int e = 16 * (32 - j);
        const int q = 496 + offset - 32 * (j - 17);
        double v = -(at(e) * w0[q - 1]);
        for (int c = 1; c < 15; ++c) v -= at(e + c) * w0[q - 1 - c];
        v -= at(e + 15) * w0[q];
        y[j] = v;
    }
}

}  // namespace

void window_sum_generic(uint8_t* out, const double* half, int offset, int channels) {
    double y[2][32];
    double packed[64];
    for (int ch = 0; ch < channels; ++ch) {
        window_one(y[ch], half + ch, synth_window + 16 - offset, offset);
        for (int j = 0; j < 32; ++j) packed[channels * j + ch] = y[ch][j];
    }
    std::memcpy(out, packed, sizeof(double) * 32 * static_cast<size_t>(channels));
}

}  // namespace zeb
