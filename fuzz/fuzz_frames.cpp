// SPDX-License-Identifier: MIT
// Single-frame mode: the input is cut into spans of fuzzer-chosen lengths, each
// offered alone in an exact-size heap block, with a fuzzer-chosen output size.
// Besides the accounting invariants, every span follows the single-frame rules:
// a span of 8 bytes or more is consumed whole (unless the output area is too
// small for its frame), one that does not start with a whole frame is rejected,
// and bytes after the frame change nothing: a second decoder given each span
// cut to its frame produces the same bits (free format aside, whose span is the
// frame).
#include <vector>

#include "fuzz_common.h"
#include "stream/frame_header.h"

namespace {

struct call {
    int rc;
    mp3_buffers io;
    std::vector<uint8_t> out;
};

call offer(mp3_decoder* d, const uint8_t* data, size_t span, int32_t out_size) {
    auto* in = new uint8_t[span];
    std::memcpy(in, data, span);
    auto* out = new uint8_t[static_cast<size_t>(out_size)];
    call c{};
    c.io = {in, static_cast<int32_t>(span), -5, out, out_size, -5};
    c.rc = mp3_decode(d, &c.io);
    zeb_fuzz::check_call(c.io, c.rc);
    c.out.assign(out, out + c.io.out_used);
    delete[] in;
    delete[] out;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zeb_fuzz::limit_tier_once();
    zeb_fuzz::param_reader p{data, size};
    const int32_t out_size = static_cast<int32_t>(8 + (p.take(2) % 40000));
    mp3_decoder* d = mp3_create(1);
    mp3_decoder* cut = mp3_create(1);
    if (d == nullptr || cut == nullptr) {
        mp3_destroy(d);
        mp3_destroy(cut);
        return 0;
    }
    while (p.size > 0) {
        const size_t want = 1 + p.take(2) % 3000;
        const size_t span = want < p.size ? want : p.size;
        const call a = offer(d, p.data, span, out_size);

        zeb::frame_header h{};
        const bool whole = span >= 8 && zeb::parse_frame_header(zeb::header_word(p.data), h) &&
                           static_cast<size_t>(h.frame_length) <= span;
        if (span < 8) {
            if (a.rc != 1 || a.io.in_used != 0) zeb_fuzz::fail("short span", a.io, a.rc);
        } else if (!whole) {
            if (a.rc != -1 || a.io.in_used != a.io.in_size || a.io.out_used != 0) {
                zeb_fuzz::fail("span without a whole frame not rejected", a.io, a.rc);
            }
        } else if (a.io.in_used != a.io.in_size && !(a.io.in_used == 0 && a.io.out_used == 0 && a.rc == 0)) {
            zeb_fuzz::fail("span neither consumed nor left for want of room", a.io, a.rc);
        }
        // A free-format frame has no length of its own: its span is the frame.
        const bool cut_to_frame = whole && h.bitrate_index != 0;
        const call b = offer(cut, p.data, cut_to_frame ? static_cast<size_t>(h.frame_length) : span, out_size);
        if (a.rc != b.rc || a.out != b.out || (a.io.in_used == 0) != (b.io.in_used == 0)) {
            zeb_fuzz::fail("bytes after the frame changed the result", a.io, a.rc);
        }
        p.data += span;
        p.size -= span;
    }
    mp3_destroy(d);
    mp3_destroy(cut);
    return 0;
}
