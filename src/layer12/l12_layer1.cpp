// SPDX-License-Identifier: MIT
// Layer I frame decoding (ISO/IEC 11172-3 clause 2.4.3.2): 32 subbands,
// 12 time slots of one sample per subband and channel.
//
// The reader is bounded to the frame, and a frame whose allocation and scale
// factors call for more sample bits than the frame holds is rejected before any
// sample is read: no encoder writes one, and decoding it would turn the bytes
// past its end (or zeros) into loud noise.
#include <cstring>

#include "layer12/l12_sample_bits.h"
#include "layer12/l12_tables.h"
#include "layer12/layer12.h"
#include "stream/bit_cache.h"

namespace zeb {

namespace {

// A transmitted entry: one code of `bits` bits per time slot, centred by
// `offset`, with the factor of its scale factor per channel.
struct l1_code {
    int32_t at;      // first bit within the slot
    int32_t bits;
    uint32_t mask;   // 2^bits - 1
    int32_t offset;
    double* dst[2];  // the entry's sample of slot 0 per channel; slots are 32 apart
    double factor[2];
};

}  // namespace

int decode_layer1(const frame_header& h, bit_reader& br, synth_state& synth, uint8_t* out, int32_t* count) {
    const int nch = h.channels;
    // From the bound up, one allocation and one code per slot serve both
    // channels (intensity stereo); each channel keeps its own scale factor.
    const int stereo_bound = h.channel_mode == 1 ? 4 * h.mode_extension + 4 : 32;

    // The side information through a bit cache: like the reader it gives zeros
    // past the span, and it ends where the reader would.
    bit_cache bc = cache_open(br);
    int32_t nb[2][32] = {};
    for (int sb = 0; sb < stereo_bound; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            const int32_t a = static_cast<int32_t>(cache_read(bc, 4));
            if (a == 15) return -1;  // forbidden allocation
            nb[ch][sb] = a != 0 ? a + 1 : 0;
        }
    }
    for (int sb = stereo_bound; sb < 32; ++sb) {
        const int32_t a = static_cast<int32_t>(cache_read(bc, 4));
        if (a == 15) return -1;
        nb[0][sb] = nb[1][sb] = a != 0 ? a + 1 : 0;
    }

    // Per subband and channel: the factor of quantiser and scale factor.
    double factor[2][32];
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            const int32_t n = nb[ch][sb];
            if (n == 0) continue;
            const int32_t s = static_cast<int32_t>(cache_read(bc, 6));
            if (s == 63) return -1;  // not a scale-factor index
            factor[ch][sb] = dequant_table[n][s];
        }
    }
    cache_close(bc, br);

    // The 12 time slots, decoded first, then synthesised, so that neither stage
    // evicts the other's working set every slot. Untransmitted entries stay 0.0.
    double samples[2][12][32];
    std::memset(samples, 0, sizeof samples[0] * size_t(nch));

    // Each transmitted entry's place in the slot, in bitstream order: entries
    // of one channel from index 0 up, shared ones (from the bound up) from 63 down.
    l1_code codes[64];
    int32_t one = 0;
    int32_t both = 64;
    int32_t slot_bits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        const bool joint = sb >= stereo_bound;
        for (int ch = 0; ch < (joint ? 1 : nch); ++ch) {
            const int32_t n = nb[ch][sb];
            if (n == 0) continue;
            l1_code& c = joint && nch == 2 ? codes[--both] : codes[one++];
            c.at = slot_bits;
            c.bits = n;
            c.mask = (1u << n) - 1;
            c.offset = (1 << (n - 1)) - 1;
            for (int lane = 0; lane < (joint ? nch : 1); ++lane) {
                c.dst[lane] = &samples[joint ? lane : ch][0][sb];
                c.factor[lane] = factor[joint ? lane : ch][sb];
            }
            slot_bits += n;
        }
    }
    const int64_t first = bit_position(br);
    if (first + 12 * int64_t{slot_bits} > int64_t{br.size} * 8) return -1;

    // The check above keeps every code inside the span: each is read at its
    // own position, entry by entry over the twelve slots.
    if (slot_bits != 0) {
        sample_bits view;
        sample_bits_open(view, br);
        int64_t frame_at;
        const uint8_t* const src = sample_block(view, first, 12 * slot_bits, &frame_at);
        for (int32_t i = 0; i < one; ++i) {
            const l1_code& c = codes[i];
            const int32_t n = c.bits;
            const uint32_t mask = c.mask;
            const int32_t offset = c.offset;
            const double f = c.factor[0];
            double* d = c.dst[0];
            for (int k = 0; k < 12; ++k) {
                const int32_t code = static_cast<int32_t>(sample_field(src, frame_at + c.at + k * slot_bits, n, mask));
                d[32 * k] = double(code - offset) * f;
            }
        }
        for (int32_t i = both; i < 64; ++i) {
            const l1_code& c = codes[i];
            const int32_t n = c.bits;
            const uint32_t mask = c.mask;
            const int32_t offset = c.offset;
            const double f0 = c.factor[0];
            const double f1 = c.factor[1];
            double* d0 = c.dst[0];
            double* d1 = c.dst[1];
            for (int k = 0; k < 12; ++k) {
                const int32_t code = static_cast<int32_t>(sample_field(src, frame_at + c.at + k * slot_bits, n, mask));
                d0[32 * k] = double(code - offset) * f0;
                d1[32 * k] = double(code - offset) * f1;
            }
        }
    }
    synth_slots(synth, samples[0][0], nch == 2 ? samples[1][0] : nullptr, 12, out, count);
    bits_advance(br, 12 * slot_bits);
    return 0;
}

}  // namespace zeb
