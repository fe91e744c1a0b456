// SPDX-License-Identifier: MIT
// Test-only reference: the synthesis subband filter of ISO/IEC 11172-3 Annex A
// in its direct form (matrixing into a 1024-value history shifted by 64 per slot,
// then the 512-coefficient window), in long double.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace zeb_test {

// The standard's window from the tables directory: D[i] as exact multiples of
// 1/65536 (the published nine decimals rounded back), i = 0..511, and the
// P records (window prototype) i = 0..256. Empty when the file is absent.
struct window_records {
    std::vector<long double> d;
    std::vector<int> p;
};
std::optional<window_records> load_window_records();

class direct_synth {
public:
    explicit direct_synth(const std::vector<long double>& d);
    // One slot of 32 subband samples in, 32 PCM samples out.
    void slot(const double* samples, double* pcm);

private:
    std::vector<long double> d_;
    std::vector<long double> v_;
    std::array<std::array<long double, 32>, 64> n_;
};

}  // namespace zeb_test
