// SPDX-License-Identifier: MIT
// Layer I frame decoding (ISO/IEC 11172-3 clause 2.4.3.2): 32 subbands,
// 12 time slots of one sample per subband and channel.
//
// The reader is bounded to the frame, and a frame whose allocation and scale
// factors call for more sample bits than the frame holds is rejected before any
// sample is read: no encoder writes one, and decoding it would turn the bytes
// past its end (or zeros) into loud noise.
#include "layer12/l12_tables.h"
#include "layer12/layer12.h"
#include "stream/bit_cache.h"

namespace zeb {

int decode_layer1(const frame_header& h, bit_reader& br, synth_state& synth, uint8_t* out, int32_t* count) {
    const int nch = h.channels;
    // From the bound up, one allocation and one code per slot serve both
    // channels (intensity stereo); each channel keeps its own scale factor.
    const int stereo_bound = h.channel_mode == 1 ? 4 * h.mode_extension + 4 : 32;

    int32_t nb[2][32] = {};
    for (int sb = 0; sb < stereo_bound; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            const int32_t a = static_cast<int32_t>(read_bits(br, 4));
            if (a == 15) return -1;  // forbidden allocation
            nb[ch][sb] = a != 0 ? a + 1 : 0;
        }
    }
    for (int sb = stereo_bound; sb < 32; ++sb) {
        const int32_t a = static_cast<int32_t>(read_bits(br, 4));
        if (a == 15) return -1;
        nb[0][sb] = nb[1][sb] = a != 0 ? a + 1 : 0;
    }

    // Per subband and channel: the centring offset 2^(nb-1) - 1 and the factor
    // of quantiser and scale factor. Unallocated entries keep (0, 0.0).
    int32_t offset[2][32] = {};
    double factor[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            const int32_t n = nb[ch][sb];
            if (n == 0) continue;
            const int32_t s = static_cast<int32_t>(read_bits(br, 6));
            if (s == 63) return -1;  // not a scale-factor index
            offset[ch][sb] = (1 << (n - 1)) - 1;
            factor[ch][sb] = dequant_table[n][s];
        }
    }

    int64_t slot_bits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        slot_bits += nb[0][sb] + (sb < stereo_bound && nch == 2 ? nb[1][sb] : 0);
    }
    if (bit_position(br) + 12 * slot_bits > int64_t{br.size} * 8) return -1;

    // The samples through a bit cache: the check above keeps them in the frame.
    bit_cache bc = cache_open(br);
    double samples[2][32];
    for (int slot = 0; slot < 12; ++slot) {
        for (int sb = 0; sb < stereo_bound; ++sb) {
            for (int ch = 0; ch < nch; ++ch) {
                const int32_t code = static_cast<int32_t>(cache_read(bc, nb[ch][sb]));
                samples[ch][sb] = double(code - offset[ch][sb]) * factor[ch][sb];
            }
        }
        for (int sb = stereo_bound; sb < 32; ++sb) {
            const int32_t code = static_cast<int32_t>(cache_read(bc, nb[0][sb]));
            samples[0][sb] = double(code - offset[0][sb]) * factor[0][sb];
            samples[1][sb] = double(code - offset[1][sb]) * factor[1][sb];
        }
        synth_slot(synth, samples[0], nch == 2 ? samples[1] : nullptr, out, count);
    }
    cache_close(bc, br);
    return 0;
}

}  // namespace zeb
