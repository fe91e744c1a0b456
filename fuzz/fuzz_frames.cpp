// Single-frame mode: the input is cut into spans of fuzzer-chosen lengths, each
// offered alone in an exact-size heap block, with a fuzzer-chosen output size.
#include <vector>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zeb_fuzz::param_reader p{data, size};
    const int32_t out_size = static_cast<int32_t>(8 + (p.take(2) % 40000));
    mp3_decoder* d = mp3_create(1);
    if (d == nullptr) return 0;
    while (p.size > 0) {
        const size_t want = 1 + p.take(2) % 3000;
        const size_t span = want < p.size ? want : p.size;
        zeb_fuzz::decode_span(d, p.data, span, out_size);
        p.data += span;
        p.size -= span;
    }
    mp3_destroy(d);
    return 0;
}
