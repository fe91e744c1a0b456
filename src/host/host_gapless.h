// Gapless trimming: which decoded samples belong to the encoder's input signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host_scan.h"

namespace zeb::host {

// Samples (per channel) by which this library's Layer III output lags the
// encoder's input beyond the encoder delay: the delay of its synthesis filter
// banks, the value gapless encoders assume of a standard decoder. Measured by correlating decoded output with the
// signal that was encoded (tests/cli/cli_decode_test.cpp checks it: the peak
// lies at encoder delay + 529 at 44.1 kHz stereo and 22.05 kHz mono).
inline constexpr int64_t layer3_decoder_delay = 529;

struct trim_window {
    int64_t skip = 0;                     // decoded samples to drop at the start
    std::optional<int64_t> length;        // samples to keep after that; nothing: keep all
};

// The trim of a scanned stream: from its LAME tag (encoder delay and padding)
// plus the decoder delay. No tag, an untrusted tag or a non-Layer III stream
// gives the empty trim. The end is trimmed only when the tag's frame count
// matches the frames present (a cut or joined file keeps its end).
trim_window gapless_trim(const stream_scan& s);

// Applies a trim window to a stream of decoded samples, block by block.
class trimmer {
public:
    explicit trimmer(trim_window w) : w_(w) {}
    // For a block of n samples per channel that follows everything given so
    // far: sets first to the first sample to keep and returns how many to keep.
    size_t keep(size_t n, size_t& first);
    int64_t position() const { return pos_; }

private:
    trim_window w_;
    int64_t pos_ = 0;   // decoded samples seen
};

}  // namespace zeb::host
