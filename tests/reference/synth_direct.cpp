// SPDX-License-Identifier: MIT
#include "reference/synth_direct.h"

#include <cmath>
#include <string>

#include "support/test_support.h"

namespace zeb_test {

// Fills both vectors by record index and skips records with fewer than three fields or another
// kind. An index out of range, or totals other than 512 D and 257 P records, gives nullopt.
std::optional<window_records> load_window_records() {
    const auto records = table_records("synth_window.txt");
    if (!records) return std::nullopt;
    window_records w;
    w.d.assign(512, 0.0L);
    w.p.assign(257, 0);
    int seen_d = 0, seen_p = 0;
    for (const table_record& r : *records) {
        if (r.size() < 3) continue;
        const int i = std::stoi(r[1]);
        if (r[0] == "D") {
            if (i < 0 || i >= 512) return std::nullopt;
            // Published to nine decimals; every coefficient is a multiple of 2^-16.
            w.d[i] = std::nearbyint(std::stod(r[2]) * 65536.0) / 65536.0L;
            ++seen_d;
        } else if (r[0] == "P") {
            if (i < 0 || i > 256) return std::nullopt;
            w.p[i] = std::stoi(r[2]);
            ++seen_p;
        }
    }
    if (seen_d != 512 || seen_p != 257) return std::nullopt;
    return w;
}

direct_synth::direct_synth(const std::vector<long double>& d) : d_(d), v_(1024, 0.0L) {
    // N[i][k] = cos((16 + i)(2k + 1) pi / 64), the argument reduced exactly mod 2 pi.
    const long double pi = 3.141592653589793238462643383279502884L;
    // The cosine repeats every 128 steps of pi / 64, so the integer product is reduced before any
    // rounding: i = 63, k = 31 gives 79 * 63 = 4977, and 4977 % 128 = 113.
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 32; ++k) n_[i][k] = std::cos(((16 + i) * (2 * k + 1) % 128) * pi / 64);
}

void direct_synth::slot(const double* samples, double* pcm) {
    // Runs from the top down so that each value is moved before its place is overwritten.
    for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
    for (int i = 0; i < 64; ++i) {
        long double sum = 0;
        for (int k = 0; k < 32; ++k) sum += n_[i][k] * samples[k];
        v_[i] = sum;
    }
    long double u[512];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 32; ++j) {
            // For i = 1, u[64..95] takes v_[128..159] and u[96..127] takes v_[224..255].
            u[64 * i + j] = v_[128 * i + j];
            u[64 * i + 32 + j] = v_[128 * i + 96 + j];
        }
    for (int j = 0; j < 32; ++j) {
        long double sum = 0;
        // Sixteen products 32 apart: j = 0 uses indices 0, 32, up to 480, so d_ must hold 512
        // values.
        for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * d_[j + 32 * i];
        pcm[j] = static_cast<double>(sum);
    }
}

}  // namespace zeb_test
