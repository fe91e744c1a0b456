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
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "layer12/l12_sample_bits.h"
#include "layer12/l12_tables.h"
#include "layer12/layer12.h"
#include "stream/bit_cache.h"

namespace zeb {

namespace {

// A raw (ungrouped) entry: three codes of `bits` bits per granule, centred by
// `offset`, with the factor of each part (granules 4p .. 4p + 3) per channel
// it serves (two from the bound up). Kept small: the sample loops walk the
// entries once per part, after the synthesis has had the cache.
template <int Lanes>
struct l2_raw {
    int32_t at;               // first bit of its codes within the granule
    int32_t bits;
    int32_t offset;
    double* dst[Lanes];       // first sample (time slot 0) per channel; slots are 32 apart
    double factor[Lanes][3];  // dequant_table[bits] at the scale factor, [channel][part]
};

// A grouped entry: one code of `bits` bits per granule, whose three samples
// the grouping table gives as indices into its scale factor's grouped values.
template <int Lanes>
struct l2_grouped {
    int32_t at;
    int32_t bits;
    const uint16_t* rows;
    double* dst[Lanes];
    const double* factor[Lanes][3];  // grouped_values[scale factor], [channel][part]
};

// The transmitted entries by kind, so that the sample loops carry no branch
// on it. At most 60 entries; from the bound (at least 4) up at most 26.
template <typename T, int N>
struct l2_list {
    T at[N];
    int32_t n = 0;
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

    // The side information through a bit cache: like the reader it gives zeros
    // past the span, and it ends where the reader would.
    bit_cache bc = cache_open(br);

    // The transmitted (subband, channel) entries in bitstream order with their
    // quantisation (row[0] of a subband's row means nothing is transmitted).
    // From the bound up both channels share the allocation and the code, each
    // keeping its own selection and scale factors.
    struct entry {
        const l2_alloc_entry* q;
        int32_t sb;
        int32_t ch;
    };
    entry entries[64 + 1];  // one past the last for the unconditional store
    int32_t nent = 0;
    int32_t shared_from = -1;  // the first entry from the bound up
    const l2_alloc_entry* row = alloc_table;
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb == bound) shared_from = nent;
        const int32_t nbal = row[0].bits;
        const l2_alloc_entry* q0 = &row[cache_read(bc, nbal)];
        const l2_alloc_entry* q1 = nch == 1 ? row : sb < bound ? &row[cache_read(bc, nbal)] : q0;
        entries[nent] = {q0, sb, 0};
        nent += q0 != row;
        entries[nent] = {q1, sb, 1};
        nent += q1 != row;
        row += 1 << nbal;
    }
    if (shared_from < 0) shared_from = nent;

    // The selections: which parts carry a scale factor of their own.
    uint32_t scfsi[64];
    for (int32_t i = 0; i < nent; ++i) scfsi[i] = cache_read(bc, 2);

    // The 12 time slots of one part at a time (granules 4p .. 4p + 3), decoded
    // first, then synthesised, so that neither stage evicts the other's working
    // set every three slots.
    double samples[2][12][32];  // untransmitted entries and subbands from sblimit up stay 0.0
    std::memset(samples, 0, sizeof samples[0] * size_t(nch));

    // The scale factors (part p of a triple serves granules 4p .. 4p + 3): of
    // the next three 6-bit fields, selection 0 takes all three, 1 the first
    // twice, 2 the first thrice, 3 the second twice. The fields past the ones
    // taken are looked at only, never consumed. With them, each entry's place
    // in the granule and its factors; an entry of channel 1 from the bound up
    // gives the second lane of channel 0's code.
    static constexpr uint8_t second_field[4] = {6, 0, 0, 6};
    static constexpr uint8_t third_field[4] = {12, 6, 0, 6};
    static constexpr uint8_t fields_taken[4] = {18, 12, 6, 12};
    l2_list<l2_raw<1>, 60> raw1;
    l2_list<l2_raw<2>, 26> raw2;
    l2_list<l2_grouped<1>, 60> grouped1;
    l2_list<l2_grouped<2>, 26> grouped2;
    int32_t granule_bits = 0;
    // The entries below the bound, then those from it up, each run with the
    // kind of its channels fixed (no branch on it per entry).
    const auto take = [&](auto shared, int32_t from, int32_t to) {
        constexpr bool joint = decltype(shared)::value;
        for (int32_t i = from; i < to; ++i) {
            if (bc.n < 18) cache_refill(bc);
            const uint64_t w = bc.window;
            const uint32_t k = scfsi[i];
            const int32_t s[3] = {int32_t(w >> 58), int32_t((w << second_field[k]) >> 58),
                                  int32_t((w << third_field[k]) >> 58)};
            cache_skip(bc, fields_taken[k]);

            const l2_alloc_entry* q = entries[i].q;
            const int32_t sb = entries[i].sb;
            const int32_t ch = entries[i].ch;
            double* const dst = &samples[ch][0][sb];
            if (q->levels_or_offset < 0) {
                if constexpr (joint) {
                    l2_raw<2>& c = raw2.at[ch == 0 ? raw2.n++ : raw2.n - 1];
                    c.dst[ch] = dst;
                    for (int part = 0; part < 3; ++part) c.factor[ch][part] = dequant_table[q->bits][s[part]];
                    if (ch == 1) continue;
                    c.at = granule_bits;
                    c.bits = q->bits;
                    c.offset = q->levels_or_offset;
                } else {
                    l2_raw<1>& c = raw1.at[raw1.n++];
                    c.dst[0] = dst;
                    for (int part = 0; part < 3; ++part) c.factor[0][part] = dequant_table[q->bits][s[part]];
                    c.at = granule_bits;
                    c.bits = q->bits;
                    c.offset = q->levels_or_offset;
                }
                granule_bits += 3 * q->bits;
            } else {
                if constexpr (joint) {
                    l2_grouped<2>& c = grouped2.at[ch == 0 ? grouped2.n++ : grouped2.n - 1];
                    c.dst[ch] = dst;
                    for (int part = 0; part < 3; ++part) c.factor[ch][part] = grouped_values[s[part]];
                    if (ch == 1) continue;
                    c.at = granule_bits;
                    c.bits = q->bits;
                    c.rows = grouping_level_rows(q->levels_or_offset);
                } else {
                    l2_grouped<1>& c = grouped1.at[grouped1.n++];
                    c.dst[0] = dst;
                    for (int part = 0; part < 3; ++part) c.factor[0][part] = grouped_values[s[part]];
                    c.at = granule_bits;
                    c.bits = q->bits;
                    c.rows = grouping_level_rows(q->levels_or_offset);
                }
                granule_bits += q->bits;
            }
        }
    };
    take(std::false_type{}, 0, shared_from);
    take(std::true_type{}, shared_from, nent);
    cache_close(bc, br);

    // Sample bits of one granule: three codes, or one grouped code, per entry.
    const int64_t first = bit_position(br);
    if (first + 12 * int64_t{granule_bits} > int64_t{br.size} * 8) return -1;

    // The check above keeps every code inside the span: each is read at its
    // own position, so the codes of a granule are independent of each other.
    sample_bits view;
    sample_bits_open(view, br);
    for (int p = 0; p < 3; ++p) {
        if (granule_bits != 0) {
            // Where the part's four granules are read (one block); entry by
            // entry, the four granules' codes then share everything but their
            // position, granule_bits apart.
            int64_t part_at;
            const uint8_t* const src =
                sample_block(view, first + int64_t{4 * p} * granule_bits, 4 * granule_bits, &part_at);
            for (int32_t i = 0; i < raw1.n; ++i) {
                const l2_raw<1>& c = raw1.at[i];
                const int32_t n = c.bits;
                const uint64_t mask3 = (uint64_t{1} << 3 * n) - 1;
                const uint32_t mask = (1u << n) - 1;
                const int32_t offset = c.offset;
                const double f = c.factor[0][p];
                double* d = c.dst[0];
#if defined(__SSE2__)
                // Two granules per vector. A code v becomes the double 2^52 + v by
                // its bits, and (2^52 + v) - (2^52 - offset) is v + offset exactly:
                // the same double as the conversion of the integer sum.
                const __m128i exponent = _mm_set1_epi64x(0x4330000000000000);
                const __m128d bias = _mm_set1_pd(4503599627370496.0 - double(offset));
                const __m128d factor = _mm_set1_pd(f);
                const __m128i low = _mm_set1_epi64x(mask);
                const __m128i by_n = _mm_cvtsi32_si128(n);
                const __m128i by_2n = _mm_cvtsi32_si128(2 * n);
                for (int k = 0; k < 4; k += 2, d += 192) {
                    const uint64_t x0 = sample_field(src, part_at + c.at + k * granule_bits, 3 * n, mask3);
                    const uint64_t x1 = sample_field(src, part_at + c.at + (k + 1) * granule_bits, 3 * n, mask3);
                    const __m128i x = _mm_set_epi64x(static_cast<int64_t>(x1), static_cast<int64_t>(x0));
                    const __m128i v[3] = {_mm_srl_epi64(x, by_2n), _mm_and_si128(_mm_srl_epi64(x, by_n), low),
                                          _mm_and_si128(x, low)};
                    for (int t = 0; t < 3; ++t) {
                        const __m128d r = _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(v[t], exponent)), bias), factor);
                        _mm_storel_pd(d + 32 * t, r);
                        _mm_storeh_pd(d + 96 + 32 * t, r);
                    }
                }
#else
                for (int k = 0; k < 4; ++k, d += 96) {
                    const uint64_t x = sample_field(src, part_at + c.at + k * granule_bits, 3 * n, mask3);
                    d[0] = double(int32_t(x >> 2 * n) + offset) * f;
                    d[32] = double(int32_t((x >> n) & mask) + offset) * f;
                    d[64] = double(int32_t(x & mask) + offset) * f;
                }
#endif
            }
            for (int32_t i = 0; i < raw2.n; ++i) {
                const l2_raw<2>& c = raw2.at[i];
                const int32_t n = c.bits;
                const uint64_t mask3 = (uint64_t{1} << 3 * n) - 1;
                const uint32_t mask = (1u << n) - 1;
                const double f0 = c.factor[0][p];
                const double f1 = c.factor[1][p];
                double* d0 = c.dst[0];
                double* d1 = c.dst[1];
                for (int k = 0; k < 4; ++k, d0 += 96, d1 += 96) {
                    const uint64_t x = sample_field(src, part_at + c.at + k * granule_bits, 3 * n, mask3);
                    const int32_t v[3] = {int32_t(x >> 2 * n), int32_t((x >> n) & mask), int32_t(x & mask)};
                    for (int t = 0; t < 3; ++t) {
                        const double s = double(v[t] + c.offset);
                        d0[32 * t] = s * f0;
                        d1[32 * t] = s * f1;
                    }
                }
            }
            for (int32_t i = 0; i < grouped1.n; ++i) {
                const l2_grouped<1>& c = grouped1.at[i];
                const int32_t bits = c.bits;
                const uint32_t mask = (1u << bits) - 1;
                const uint16_t* rows_of = c.rows;
                const double* f = c.factor[0][p];
                double* d = c.dst[0];
                for (int k = 0; k < 4; ++k, d += 96) {
                    const uint32_t rows = rows_of[sample_field(src, part_at + c.at + k * granule_bits, bits, mask)];
                    const uint32_t r[3] = {rows & 15, (rows >> 4) & 15, rows >> 8};
                    d[0] = f[r[0]];
                    d[32] = f[r[1]];
                    d[64] = f[r[2]];
                }
            }
            for (int32_t i = 0; i < grouped2.n; ++i) {
                const l2_grouped<2>& c = grouped2.at[i];
                const int32_t bits = c.bits;
                const uint32_t mask = (1u << bits) - 1;
                const uint16_t* rows_of = c.rows;
                const double* f0 = c.factor[0][p];
                const double* f1 = c.factor[1][p];
                double* d0 = c.dst[0];
                double* d1 = c.dst[1];
                for (int k = 0; k < 4; ++k, d0 += 96, d1 += 96) {
                    const uint32_t rows = rows_of[sample_field(src, part_at + c.at + k * granule_bits, bits, mask)];
                    const uint32_t r[3] = {rows & 15, (rows >> 4) & 15, rows >> 8};
                    for (int t = 0; t < 3; ++t) {
                        d0[32 * t] = f0[r[t]];
                        d1[32 * t] = f1[r[t]];
                    }
                }
            }
        }
        synth_slots(synth, samples[0][0], nch == 2 ? samples[1][0] : nullptr, 12, out, count);
    }
    bits_advance(br, 12 * granule_bits);
    return 0;
}

}  // namespace zeb
