// Records and stage interfaces of the Layer III pipeline. The stages run, per
// granule and channel: scale factors -> spectrum (Huffman + requantisation) ->
// stereo (middle/side, intensity) -> antialias -> hybrid IMDCT -> synthesis.
#pragma once

#include <cstdint>

#include "stream/bit_reader.h"

namespace zeb {

// Side information of one granule and channel, with region bounds already in
// value pairs and gains as gain_table indices.
struct granule_info {
    int32_t scfsi;               // granule 0: -1 (no reuse); granule 1: the 4 scfsi bits (MPEG-1)
    int32_t part2_3_length;      // bits of scale factors plus Huffman data
    int32_t big_values;          // value pairs in the big-value regions, at most 288
    int32_t scalefac_compress;   // 4 bits (MPEG-1) or 9 bits (MPEG-2/2.5)
    int32_t block_type;          // 0 normal, 1 start, 2 short, 3 stop
    int32_t mixed_block_flag;
    int32_t table_select[3];
    int32_t zero_sfb_short[3];   // per window: last short band with a nonzero value + 1
    int32_t zero_sfb_long;       // last long band with a nonzero value + 1
    int32_t active_subbands;     // subbands from 0 that may hold nonzero values, 1..32
    int32_t region1_start;       // first value pair of region 1
    int32_t region2_start;       // first value pair of region 2
    int32_t preflag;
    int32_t scalefac_scale;
    int32_t count1table_select;
    int32_t subblock_gain_base[3];  // per window: global_gain_base + 8 * subblock_gain
    int32_t global_gain_base;       // -global_gain, + 2 in middle/side frames
    // Subbands from 0 that a mixed block codes as long lines: 2, or 4 at 8 kHz,
    // where the six long bands of the mixed layout reach line 72.
    int32_t mixed_long_subbands;
};

struct side_info {
    int32_t main_data_begin;
    int32_t private_bits;
    granule_info gr[2][2];  // [channel][granule]
};

// Scale factors of one channel in band-walk order, kept across the granules of
// a frame (scfsi reuse).
struct scale_factors {
    int32_t sf[39];
    // MPEG-2/2.5 only: per entry, the intensity position that marks a band as
    // not intensity-coded, 2^slen - 1 of the partition the entry was read from;
    // -1 when the partition had slen 0 (position 0 is then the legal centre).
    int32_t illegal_position[39];
};

// Reads the side information after the header and CRC word. Returns 1 when all
// of it was read, 0 when it is invalid (big_values above 288, window switching
// with block_type 0); parsing stops at the invalid field.
int parse_side_info(bit_reader& r, int32_t channels, int32_t lsf, int32_t sample_rate_index,
                    int32_t ms_stereo, side_info& si);

// Return the number of bits read (part2_length).
int32_t read_scale_factors_mpeg1(scale_factors& list, const granule_info& gi, bit_reader& r);
int32_t read_scale_factors_lsf(scale_factors& list, granule_info& gi, int32_t intensity, bit_reader& r);
// The bits the reader above will read for this granule, from the side
// information alone (part2_length before any main data is touched).
int32_t scale_factor_bits(const granule_info& gi, int32_t lsf, int32_t intensity);

// Huffman decoding with requantisation of one granule and channel into 576
// values. Leaves r at the first bit after the granule's part2_3_length bits
// (counted from where the scale factors began), whatever the data consumed.
int decode_spectrum(double* block, const scale_factors& list, granule_info& gi,
                    int32_t sample_rate_index, int32_t part2_length, bit_reader& r);

// Rebuilds the intensity-coded bands of both channels of one granule.
void intensity_stereo(double* left, double* right, const scale_factors& right_list,
                      const granule_info& right_gi, int32_t sample_rate_index, int32_t ms_stereo,
                      int32_t lsf);

void antialias(double* block, const granule_info& gi);
struct l3_overlap;
void hybrid_synthesis(l3_overlap& overlap, double* block, double* out, const granule_info& gi);

void imdct36(double* in, const double* prev, double* next, const double* window, double* column);
void imdct12(const double* in, const double* prev, double* next, const double* window, double* column);

}  // namespace zeb
