// SPDX-License-Identifier: MIT
// Layer II frame decoding (ISO/IEC 11172-3 clause 2.4.3.3, ISO/IEC 13818-3
// clause 2.4.3.3): up to 30 subbands, 12 granules of three time slots.
//
// The reader is bounded to the frame, and a frame whose allocation, scale-factor
// selection and scale factors call for more sample bits than the frame holds is
// rejected before any sample is read: no encoder writes one, and decoding it
// would turn the bytes past its end (or zeros) into loud noise. Every index
// into the tables is bounded by its field width: scale factors are 6 bits (63 is
// the zero column), grouped codes are 5, 7 or 10 bits (the full grouping table).
#include "layer12/l12_tables.h"
#include "layer12/layer12.h"
#include "stream/bit_cache.h"

namespace zeb {

namespace {

// One code transmitted in every granule, in bitstream order, with what the
// frame fixes for it: where its samples go and their factors per part
// (granules 4p .. 4p + 3). Untransmitted entries are never touched: their
// samples stay 0.0 for the whole frame.
struct l2_code {
    int32_t bits;
    int32_t levels_or_offset;   // < 0: three raw codes offset by it; else a grouped code of that many levels
    double* dst[2];             // first sample of the entry (time slot 0) per channel of the
                                // pair; dst[1] null below the bound; slots are 32 apart
    const uint16_t* rows;       // grouped codes: the three rows of each code, packed
    const double* factor[2][3]; // [channel of the pair][part]: dequant_table[bits] at the scale
                                // factor, or for grouped codes dequant_table[0] at it (row r
                                // 64 r further on)
};

}  // namespace

int decode_layer2(const frame_header& h, bit_reader& br, synth_state& synth, uint8_t* out, int32_t* count) {
    // The frame's allocation choice: the table its rate, channels and bit rate
    // select, and the subband from which the channels share their codes.
    const l2_alloc_table& table =
        layer2_alloc_tables[layer2_table_number(h.lsf, h.sample_rate_index, h.channels, h.bitrate_index)];
    const l2_alloc_entry* const alloc_table = table.rows;
    const int sblimit = table.sblimit;
    const int nch = h.channels;
    const int bound = h.channel_mode == 1 ? 4 * h.mode_extension + 4 : sblimit;
    // A bound of 12 or 16 at sblimit 8, or 16 at sblimit 12, names subbands
    // that the table does not have.
    if (bound > sblimit) return -1;

    // Quantisation of each (subband, channel) entry; nullptr where nothing is
    // transmitted. From the bound up both channels share the code.
    const l2_alloc_entry* quant[32][2] = {};
    const l2_alloc_entry* row = alloc_table;
    for (int sb = 0; sb < sblimit; ++sb) {
        const int32_t nbal = row[0].bits;
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch) {
                const uint32_t a = read_bits(br, nbal);
                quant[sb][ch] = a != 0 ? &row[a] : nullptr;
            }
        } else {
            const uint32_t a = read_bits(br, nbal);
            quant[sb][0] = quant[sb][1] = a != 0 ? &row[a] : nullptr;
        }
        row += 1 << nbal;
    }

    uint32_t scfsi[32][2] = {};
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (quant[sb][ch]) scfsi[sb][ch] = read_bits_short(br, 2);
        }
    }

    // Part p of a triple serves granules 4p .. 4p + 3.
    int32_t scf[32][2][3] = {};
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!quant[sb][ch]) continue;
            int32_t* s = scf[sb][ch];
            const int32_t a = int32_t(read_bits_short(br, 6));
            switch (scfsi[sb][ch]) {
                case 0:
                    s[0] = a;
                    s[1] = int32_t(read_bits_short(br, 6));
                    s[2] = int32_t(read_bits_short(br, 6));
                    break;
                case 1:
                    s[0] = s[1] = a;
                    s[2] = int32_t(read_bits_short(br, 6));
                    break;
                case 2:
                    s[0] = s[1] = s[2] = a;
                    break;
                default:
                    s[0] = a;
                    s[1] = s[2] = int32_t(read_bits_short(br, 6));
                    break;
            }
        }
    }

    // Sample bits of one granule: three codes, or one grouped code, per entry.
    int64_t granule_bits = 0;
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            if (const l2_alloc_entry* q = quant[sb][ch]) granule_bits += q->levels_or_offset < 0 ? 3 * q->bits : q->bits;
        }
    }
    if (bit_position(br) + 12 * granule_bits > int64_t{br.size} * 8) return -1;

    double samples[2][3][32] = {};  // untransmitted entries and subbands from sblimit up stay 0.0
    l2_code codes[64];
    int32_t ncodes = 0;
    for (int sb = 0; sb < sblimit; ++sb) {
        const bool joint = sb >= bound;
        for (int ch = 0; ch < (joint ? 1 : nch); ++ch) {
            const l2_alloc_entry* q = quant[sb][ch];
            if (!q) continue;
            l2_code& c = codes[ncodes++];
            c.bits = q->bits;
            c.levels_or_offset = q->levels_or_offset;
            c.dst[0] = &samples[ch][0][sb];
            c.dst[1] = joint ? &samples[1][0][sb] : nullptr;
            c.rows = q->levels_or_offset < 0 ? nullptr : grouping_packed_rows(q->levels_or_offset);
            const int32_t row = q->levels_or_offset < 0 ? q->bits : 0;
            for (int lane = 0; lane < (joint ? 2 : 1); ++lane) {
                for (int part = 0; part < 3; ++part) {
                    c.factor[lane][part] = &dequant_table[row][scf[sb][joint ? lane : ch][part]];
                }
            }
        }
    }

    // The samples through a bit cache: the check above keeps them in the frame.
    bit_cache bc = cache_open(br);
    for (int g = 0; g < 12; ++g) {
        const int p = g >> 2;
        for (int32_t i = 0; i < ncodes; ++i) {
            const l2_code& c = codes[i];
            double* d0 = c.dst[0];
            double* d1 = c.dst[1];
            if (c.levels_or_offset < 0) {
                // Three codes of 3 to 16 bits: one refill for all.
                if (bc.n < 3 * c.bits) cache_refill(bc);
                const double f0 = *c.factor[0][p];
                for (int t = 0; t < 3; ++t) {
                    const double v = double(int32_t(cache_peek_some(bc, c.bits)) + c.levels_or_offset);
                    cache_skip(bc, c.bits);
                    d0[32 * t] = v * f0;
                    if (d1) d1[32 * t] = v * *c.factor[1][p];
                }
            } else {
                if (bc.n < c.bits) cache_refill(bc);
                const uint32_t packed = c.rows[cache_peek_some(bc, c.bits)];
                cache_skip(bc, c.bits);
                const uint32_t r[3] = {packed & 31, (packed >> 5) & 31, packed >> 10};
                const double* f0 = c.factor[0][p];
                for (int t = 0; t < 3; ++t) d0[32 * t] = f0[64 * r[t]];
                if (d1) {
                    const double* f1 = c.factor[1][p];
                    for (int t = 0; t < 3; ++t) d1[32 * t] = f1[64 * r[t]];
                }
            }
        }
        for (int t = 0; t < 3; ++t) synth_slot(synth, samples[0][t], nch == 2 ? samples[1][t] : nullptr, out, count);
    }
    cache_close(bc, br);
    return 0;
}

}  // namespace zeb
