// SPDX-License-Identifier: MIT
#include "layer3/l3_reservoir.h"

#include <cstring>

namespace zeb {

namespace {

// Single-frame mode has no look-ahead: keep what any following frame may point
// back to (main_data_begin is at most 511 bytes).
constexpr int32_t single_frame_keep = 511;

// main_data_begin of the frame that starts at next, read only from the bytes
// known to be there; 0 when they do not hold a Layer III header.
int32_t next_main_data_begin(const frame_header& h) {
    bit_reader r;
    bits_init(r, h.next_frame, h.bytes_after_frame);
    const uint32_t w = (read_bits(r, 16) << 16) | read_bits(r, 16);
    if ((w & 0xFFE60000u) != 0xFFE20000u) return 0;
    if ((w & 0x10000u) == 0) skip_bits(r, 16);  // CRC word
    return static_cast<int32_t>(read_bits(r, (w & 0x80000u) ? 9 : 8));
}

}  // namespace

l3_main_data open_main_data(l3_reservoir& rv, const uint8_t* frame_main, int32_t frame_main_bytes,
                            int32_t main_data_begin) {
    l3_main_data md{};
    md.frame_main = frame_main;
    md.frame_main_bytes = frame_main_bytes;
    md.main_data_begin = main_data_begin;
    if (main_data_begin == 0) {
        empty_reservoir(rv);
        md.present = 1;
        bits_init(md.reader, frame_main, frame_main_bytes);
    } else if (main_data_begin > rv.reservoir_fill) {
        // The reservoir does not reach back far enough (after create, flush or a gap).
        bits_init(md.reader, nullptr, 0);
    } else {
        // Main data longer than the reservoir can take (only a free-format span in
        // single-frame mode, which is its frame) is cut; granule data never
        // reaches that far.
        const int32_t room = main_data_reservoir_size - rv.reservoir_fill;
        md.appended = frame_main_bytes < room ? frame_main_bytes : room;
        std::memcpy(rv.main_data_reservoir + rv.reservoir_fill, frame_main, static_cast<size_t>(md.appended));
        rv.reservoir_fill += md.appended;
        md.present = 1;
        bits_init(md.reader, rv.main_data_reservoir + rv.reservoir_fill - md.appended - main_data_begin,
                  main_data_begin + md.appended);
    }
    return md;
}

void keep_main_data(l3_reservoir& rv, const l3_main_data& md, const frame_header& h, int32_t single_frame) {
    const int32_t known = md.main_data_begin + md.frame_main_bytes;
    int32_t keep;
    if (single_frame) {
        keep = known < single_frame_keep ? known : single_frame_keep;
    } else {
        const int32_t next_begin = next_main_data_begin(h);
        keep = next_begin <= known ? next_begin : 0;
    }

    // Leaves the last min(keep, available) bytes of the main data known so far:
    // the reservoir's fill followed by the frame's main-data bytes from
    // `appended` on (those before it were already appended to the reservoir).
    uint8_t* res = rv.main_data_reservoir;
    int32_t& fill = rv.reservoir_fill;
    const int32_t rest = md.frame_main_bytes - md.appended;
    const int32_t want = keep < fill + rest ? keep : fill + rest;
    if (rest >= want) {
        std::memcpy(res, md.frame_main + md.frame_main_bytes - want, static_cast<size_t>(want));
    } else {
        const int32_t old = want - rest;
        std::memmove(res, res + fill - old, static_cast<size_t>(old));
        std::memcpy(res + old, md.frame_main + md.appended, static_cast<size_t>(rest));
    }
    fill = want;
}

}  // namespace zeb
