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
        auto* in = new uint8_t[span];
        std::memcpy(in, p.data, span);
        p.data += span;
        p.size -= span;
        auto* out = new uint8_t[static_cast<size_t>(out_size)];
        mp3_buffers io{in, static_cast<int32_t>(span), -5, out, out_size, -5};
        const int rc = mp3_decode(d, &io);
        zeb_fuzz::check_call(io, rc);
        delete[] in;
        delete[] out;
    }
    mp3_destroy(d);
    return 0;
}
