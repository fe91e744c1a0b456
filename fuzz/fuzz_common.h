// SPDX-License-Identifier: MIT
// Shared checks of the fuzz targets: the accounting invariants of every call.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/dsp_tier.h"
#include "zeb_mp3/mp3_api.h"

namespace zeb_fuzz {

[[noreturn]] inline void fail(const char* what, const mp3_buffers& io, int rc) {
    std::fprintf(stderr, "invariant broken: %s (rc %d, in %d/%d, out %d/%d)\n", what, rc, io.in_used,
                 io.in_size, io.out_used, io.out_size);
    std::abort();
}

// ZEB_MP3_TIER=NAME caps the kernel tier, as for the benchmarks: without it a
// fuzzer reaches only the kernels of this processor's best tier. Called before
// the first mp3_create.
inline void limit_tier_once() {
    static const bool limited = [] {
        const char* name = std::getenv("ZEB_MP3_TIER");
        if (name == nullptr) return false;
        if (!zeb::dsp_limit_tier(name)) {
            std::fprintf(stderr, "ZEB_MP3_TIER: this build has no tier '%s'\n", name);
            std::abort();
        }
        mp3_destroy(mp3_create(0));  // selects the kernels now
        std::fprintf(stderr, "kernel tier: %s\n", zeb::dsp_tier_name(zeb::dsp_selected_tier));
        return true;
    }();
    (void)limited;
}

// Checks one call's result; out holds what the call wrote.
inline void check_call(const mp3_buffers& io, int rc) {
    if (rc != -1 && rc != 0 && rc != 1) fail("return code", io, rc);
    if (io.in_used < 0 || io.in_used > io.in_size) fail("in_used", io, rc);
    if (io.out_used < 0 || io.out_used > io.out_size || io.out_used % 8 != 0) fail("out_used", io, rc);
    if (io.out_used > 0 && rc != 0) fail("output with a nonzero code", io, rc);
    if (rc == 1 && io.out_used != 0) fail("more-input code with output", io, rc);
    const auto* out = static_cast<const uint8_t*>(io.out_data);
    for (int32_t i = 0; i < io.out_used; i += 8) {
        double v;
        std::memcpy(&v, out + i, 8);
        if (!std::isfinite(v)) fail("non-finite sample", io, rc);
    }
}

// Offers one span to the decoder the way a host would, in exact-size heap blocks
// (so that any over-read or over-write is caught), and checks the result.
// Returns the bytes consumed.
inline int32_t decode_span(mp3_decoder* d, const uint8_t* data, size_t span, int32_t out_size) {
    auto* in = new uint8_t[span];
    std::memcpy(in, data, span);
    auto* out = new uint8_t[static_cast<size_t>(out_size)];
    mp3_buffers io{in, static_cast<int32_t>(span), -5, out, out_size, -5};
    const int rc = mp3_decode(d, &io);
    check_call(io, rc);
    delete[] in;
    delete[] out;
    return io.in_used;
}

// Fuzzer-chosen parameters taken from the front of the input.
struct param_reader {
    const uint8_t* data;
    size_t size;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes && size > 0; ++i, ++data, --size) v = (v << 8) | *data;
        return v;
    }
};

}  // namespace zeb_fuzz
