// SPDX-License-Identifier: MIT
// Layer III joint stereo: middle/side and intensity stereo, and the intensity
// ratio tables (built once by build_intensity_tables).
#pragma once

#include <cstdint>

#include "layer3/l3_types.h"

namespace zeb {

// MPEG-1, t = tan(p pi / 12): left t / (1 + t), right 1 / (1 + t); the middle/
// side forms are these times sqrt(2), undoing the 2^(-1/2) that middle/side
// frames fold into the gains. Only positions 0..6 are ever looked up (7..15
// leave the band alone).
extern double is_ratio_left[16];
extern double is_ratio_right[16];

// MPEG-2/2.5, [intensity scale bit m][position p], k = 2^(-(m + 1) / 4): odd p
// gives left k^((p + 1) / 2) and right 1, even p left 1 and right k^(p / 2). The
// right channel's scale factors are up to 5 bits wide, so positions run to 31.
extern double lsf_is_ratio_left[2][32];
extern double lsf_is_ratio_right[2][32];
extern double lsf_is_ratio_right_ms[2][32];  // lsf_is_ratio_right times sqrt(2)

void build_intensity_tables();

// Rebuilds the intensity-coded bands of both channels of one granule.
void intensity_stereo(double* left, double* right, const scale_factors& right_list,
                      const granule_info& right_gi, int32_t sample_rate_index, int32_t ms_stereo,
                      int32_t lsf);

// The middle/side butterfly over count lines: left := m + s, right := m - s.
// The generic form of l3_dsp's middle_side entry.
void middle_side(double* left, double* right, int32_t count);

// Stereo processing of one granule of a joint-stereo frame: the middle/side
// butterfly over the lines either channel may hold (no 1/sqrt(2): it is in both
// channels' gains), then intensity stereo, then both channels' active_subbands
// raised to the larger, which covers whatever the two stages moved.
void joint_stereo(double* left, double* right, const scale_factors& right_list, granule_info& left_gi,
                  granule_info& right_gi, int32_t sample_rate_index, int32_t ms_stereo, int32_t is_stereo,
                  int32_t lsf);

}  // namespace zeb
