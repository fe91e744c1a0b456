// SPDX-License-Identifier: MIT
// Layer III scale factors and the MPEG-2/2.5 scale-factor width tables.
#pragma once

#include <cstdint>

#include "layer3/l3_types.h"
#include "stream/bit_reader.h"

namespace zeb {

// Read one granule's scale factors of one channel into list, in band-walk
// order; return the number of bits read (part2_length). The MPEG-2/2.5 reader
// also sets gi.preflag, which its scalefac_compress carries; intensity is 1 for
// the right channel of an intensity-stereo frame.
int32_t read_scale_factors_mpeg1(scale_factors& list, const granule_info& gi, bit_reader& r);
int32_t read_scale_factors_lsf(scale_factors& list, granule_info& gi, int32_t intensity, bit_reader& r);
// The bits the reader above will read for this granule, from the side
// information alone (part2_length before any main data is touched).
int32_t scale_factor_bits(const granule_info& gi, int32_t lsf, int32_t intensity);

// Packed MPEG-2/2.5 scale-factor widths: bits 0-2, 3-5, 6-8, 9-11 slen of
// partitions 0..3, bits 12-14 the row of nr_of_sfb, bit 15 preflag.
extern int32_t lsf_slen_table[512];     // by scalefac_compress
extern int32_t lsf_slen_table_is[256];  // by scalefac_compress / 2, intensity-coded right channel

void build_scalefactor_tables();  // lsf_slen_table, lsf_slen_table_is

}  // namespace zeb
