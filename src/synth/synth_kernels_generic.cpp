// SPDX-License-Identifier: MIT
// Generic forms of the synthesis kernels (two channels, one channel). The
// order of every operation is part of the contract: every vector tier
// reproduces it bit for bit, and the accuracy figures of the filterbank are
// measured with it.
#include <cstddef>
#include <cstring>

#include "synth/synth.h"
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

// One channel.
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
    col17[0] = a[1];
    col17[1] = t1 + a[17];
    col17[2] = a[9] + a[14];
    col17[3] = a[22] + t1;
    col17[4] = a[6];
    col17[5] = t5 + a[22];
    col17[6] = a[10] + a[14];
    col17[7] = a[18] + t5;
    col17[8] = a[2];
    col17[9] = t9 + a[18];
    col17[10] = a[10] + a[12];
    col17[11] = a[20] + t9;
    col17[12] = a[4];
    col17[13] = t13 + a[20];
    col17[14] = a[8] + a[12];
    col17[15] = a[16] + t13;
    col17[16] = a[0];

    col16[0] = a[1];
    col16[1] = a[17] + u1;
    col16[2] = a[9] + a[13];
    col16[3] = u1 + a[21];
    col16[4] = a[5];
    col16[5] = a[21] + u5;
    col16[6] = a[11] + a[13];
    col16[7] = u5 + a[19];
    col16[8] = a[3];
    col16[9] = a[19] + u9;
    col16[10] = a[11] + a[15];
    col16[11] = u9 + a[23];
    col16[12] = a[7];
    col16[13] = a[23] + a[31];
    col16[14] = a[15];
    col16[15] = a[31];
}

}  // namespace

void dct32_generic(double* col17, double* col16, const double* left, const double* right) {
    dct32_one(col17, col16, left);
    dct32_one(col17 + synth_channel_size, col16 + synth_channel_size, right);
}

void dct32_mono_generic(double* col17, double* col16, const double* samples) {
    dct32_one(col17, col16, samples);
}

void dct32_mono_two_generic(double* col17, double* col16, double* next, const double* first, const double* second) {
    dct32_one(col17, col16, first);
    dct32_one(next, next + synth_stride, second);
}

// 32 windowed sums of each channel of a history half, into y[channels j + ch].
// at(e, ch) is channel ch's element e = 16 row + column; window points at
// synth_window[16 - o] for the odd ring offset o, w0 at synth_window itself.
// Sums run strictly left to right; the channels' sums side by side let the
// compiler pair them in vector lanes.
namespace {

template <int channels, typename element>
void window_channels(double* y, element at, const double* window, int offset) {
    const double* w0 = window - (16 - offset);
    double v[channels];
    auto each = [&v](auto f) {
        for (int ch = 0; ch < channels; ++ch) f(v[ch], ch);
    };
    auto put = [y, &v](int j) {
        for (int ch = 0; ch < channels; ++ch) y[channels * j + ch] = v[ch];
    };

    // Rows 0..15: sixteen products, signs alternating +, -.
    for (int j = 0; j < 16; ++j) {
        const int e = 16 * j;
        const double* w = window + 32 * j;
        each([&](double& x, int ch) { x = at(e, ch) * w[0]; });
        for (int c = 1; c < 16; c += 2) {
            each([&](double& x, int ch) { x -= at(e + c, ch) * w[c]; });
            if (c + 1 < 16) each([&](double& x, int ch) { x += at(e + c + 1, ch) * w[c + 1]; });
        }
        put(j);
    }

    // Row 16: only its even columns are ever written.
    {
        const double* w = window + 512;
        each([&](double& x, int ch) { x = at(256, ch) * w[0]; });
        for (int t = 2; t < 16; t += 2) each([&](double& x, int ch) { x += at(256 + t, ch) * w[t]; });
        put(16);
    }

    // Rows 15 down to 1 again, window read backwards and every product subtracted.
    for (int j = 17; j < 32; ++j) {
        const int e = 16 * (32 - j);
        const int q = 496 + offset - 32 * (j - 17);
        each([&](double& x, int ch) { x = -(at(e, ch) * w0[q - 1]); });
        for (int c = 1; c < 15; ++c) each([&](double& x, int ch) { x -= at(e + c, ch) * w0[q - 1 - c]; });
        each([&](double& x, int ch) { x -= at(e + 15, ch) * w0[q]; });
        put(j);
    }
}

}  // namespace

void window_sum_generic(uint8_t* out, const double* half, int offset) {
    double y[64];
    window_channels<2>(
        y, [half](int e, int ch) { return half[synth_channel_size * ch + synth_stride * (e & 15) + (e >> 4)]; },
        synth_window + 16 - offset, offset);
    std::memcpy(out, y, sizeof y);
}

void window_mono_generic(uint8_t* out, const double* half, int offset) {
    double y[32];
    window_channels<1>(y, [half](int e, int) { return half[synth_stride * (e & 15) + (e >> 4)]; },
                       synth_window + 16 - offset, offset);
    std::memcpy(out, y, sizeof y);
}

}  // namespace zeb
