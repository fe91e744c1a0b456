// Layer I frame decoding (ISO/IEC 11172-3 clause 2.4.3.2): 32 subbands,
// 12 time slots of one sample per subband and channel.
//
// The reader is bounded to the frame: a damaged frame whose allocation asks for
// more bits than the frame holds reads zeros past its end, so it decodes to
// whatever those zeros mean and never reads outside the input span.
#include "api/decoder.h"
#include "layer12/l12_tables.h"
#include "layer12/layer12.h"

namespace zeb {

int decode_layer1(mp3_decoder* d, uint8_t* out, int32_t* count) {
    frame_header& h = d->header;
    bit_reader& br = d->reader;
    // Layer III main data never reaches back across another layer's frame; in
    // single-frame mode nothing else would drop the bytes kept before this one.
    h.reservoir_fill = 0;
    const int nch = h.channels;
    // From the bound up, one allocation and one code per slot serve both
    // channels (intensity stereo); each channel keeps its own scale factor.
    const int bound = h.channel_mode == 1 ? 4 * h.mode_extension + 4 : 32;
    h.stereo_bound = bound;

    int32_t nb[2][32] = {};
    for (int sb = 0; sb < bound; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            const int32_t a = static_cast<int32_t>(read_bits(br, 4));
            if (a == 15) return -1;  // forbidden allocation
            nb[ch][sb] = a != 0 ? a + 1 : 0;
        }
    }
    for (int sb = bound; sb < 32; ++sb) {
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

    int result = 0;
    double samples[2][32];
    for (int slot = 0; slot < 12; ++slot) {
        for (int sb = 0; sb < bound; ++sb) {
            for (int ch = 0; ch < nch; ++ch) {
                const int32_t code = static_cast<int32_t>(read_bits(br, nb[ch][sb]));
                samples[ch][sb] = double(code - offset[ch][sb]) * factor[ch][sb];
            }
        }
        for (int sb = bound; sb < 32; ++sb) {
            const int32_t code = static_cast<int32_t>(read_bits(br, nb[0][sb]));
            samples[0][sb] = double(code - offset[0][sb]) * factor[0][sb];
            samples[1][sb] = double(code - offset[1][sb]) * factor[1][sb];
        }
        if (nch == 1) {
            result += synth_mono(d->synth, samples[0], out, count);
        } else {
            // Both channels write the same 32 interleaved pairs; only the second
            // call's advance of the count stays.
            int32_t left_count = *count;
            result += synth_channel(d->synth, samples[0], 0, out, &left_count);
            result += synth_channel(d->synth, samples[1], 1, out, count);
        }
    }
    return result;
}

}  // namespace zeb
