// SPDX-License-Identifier: MIT
// Stream mode as a host drives it: fuzzer-chosen chunk and output sizes, bytes
// that were not consumed offered again, 8 zero bytes after the end. Every span
// and output area is an exact-size heap block, so any over-read or over-write
// is caught by the sanitizers.
#include <algorithm>
#include <vector>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zeb_fuzz::limit_tier_once();
    zeb_fuzz::param_reader p{data, size};
    const uint32_t chunk_seed = p.take(2);
    const int32_t out_size = static_cast<int32_t>(8 + (p.take(2) % 40000));
    const bool flush_midway = (chunk_seed & 1) != 0;

    std::vector<uint8_t> stream(p.data, p.data + p.size);
    stream.insert(stream.end(), 8, 0);

    mp3_decoder* d = mp3_create(0);
    if (d == nullptr) return 0;
    size_t consumed = 0, offered = 0;
    uint32_t rng = chunk_seed * 2654435761u + 1;
    int idle = 0;
    while (consumed < stream.size() && idle < 3) {
        rng = rng * 1103515245u + 12345u;
        const size_t chunk = 1 + (rng >> 16) % 3000;
        offered = std::min(stream.size(), std::max(offered, consumed) + chunk);
        const int32_t used = zeb_fuzz::decode_span(d, stream.data() + consumed, offered - consumed, out_size);
        consumed += static_cast<size_t>(used);
        idle = (offered == stream.size() && used == 0) ? idle + 1 : 0;
        if (flush_midway && consumed > stream.size() / 2 && consumed - used <= stream.size() / 2) {
            mp3_flush(d);
        }
    }
    mp3_destroy(d);
    return 0;
}
