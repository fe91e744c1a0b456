// SPDX-License-Identifier: MIT
// Gapless playback: what the decoder itself adds before the encoder's signal.
#pragma once

#include <cstdint>

namespace zeb::host {

// Samples (per channel) by which this library's Layer III output lags the
// encoder's input beyond the encoder delay: the delay of its synthesis filter
// banks, the value gapless encoders assume of a standard decoder. The
// correlation of decoded output with the encoded signal peaks at encoder delay
// + 529, at 44.1 kHz stereo and at 22.05 kHz mono (tests/cli/cli_decode_test.cpp).
inline constexpr int64_t layer3_decoder_delay = 529;

}  // namespace zeb::host
