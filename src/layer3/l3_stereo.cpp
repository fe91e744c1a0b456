// SPDX-License-Identifier: MIT
// Intensity stereo (ISO/IEC 11172-3 2.4.3.4.9.3, ISO/IEC 13818-3 2.4.3.2): above
// the right channel's last nonzero band, both channels are rebuilt from the left
// channel's values, scaled by the ratios of the band's intensity position.
#include "layer3/l3_stereo.h"

#include <cassert>
#include <cmath>

#include "layer3/l3_dsp.h"
#include "layer3/l3_tables.h"
#include "math/table_math.h"

namespace zeb {

double is_ratio_left[16];
double is_ratio_right[16];
double lsf_is_ratio_left[2][32];
double lsf_is_ratio_right[2][32];
double lsf_is_ratio_right_ms[2][32];

namespace {

double is_ratio_left_ms[16];
double is_ratio_right_ms[16];
double lsf_is_ratio_left_ms[2][32];

struct is_ratio_pair {
    const double* left;
    const double* right;
};
// Pair 2 g + m: g = 0 for MPEG-1, 1 + intensity scale bit for MPEG-2/2.5;
// m = 1 in middle/side frames.
const is_ratio_pair is_ratio_sets[6] = {
    {is_ratio_left, is_ratio_right},
    {is_ratio_left_ms, is_ratio_right_ms},
    {lsf_is_ratio_left[0], lsf_is_ratio_right[0]},
    {lsf_is_ratio_left_ms[0], lsf_is_ratio_right_ms[0]},
    {lsf_is_ratio_left[1], lsf_is_ratio_right[1]},
    {lsf_is_ratio_left_ms[1], lsf_is_ratio_right_ms[1]},
};

}  // namespace

void build_intensity_tables() {
    constexpr double pi = 3.14159265358979323846;
    const double root2 = std::sqrt(2.0);
    for (int p = 0; p < 16; ++p) {
        const double t = table_tan(p * pi / 12.0);
        is_ratio_left[p] = t / (1.0 + t);
        is_ratio_right[p] = 1.0 / (1.0 + t);
        is_ratio_left_ms[p] = root2 * t / (1.0 + t);
        is_ratio_right_ms[p] = root2 / (1.0 + t);
    }
    for (int m = 0; m < 2; ++m) {
        const double k = table_exp2(-0.25 * (m + 1));
        for (int p = 0; p < 32; ++p) {
            const double left = (p & 1) ? table_pown(k, (p + 1) / 2) : 1.0;
            const double right = (p & 1) || p == 0 ? 1.0 : table_pown(k, p / 2);
            lsf_is_ratio_left[m][p] = left;
            lsf_is_ratio_right[m][p] = right;
            lsf_is_ratio_left_ms[m][p] = root2 * left;
            lsf_is_ratio_right_ms[m][p] = root2 * right;
        }
    }
}

namespace {

// How the positions of one granule are read and judged.
struct intensity_context {
    const double* left_ratio;
    const double* right_ratio;
    const scale_factors* list;
    bool lsf;
};

// The position of scale-factor entry e, or -1 when the band keeps its values.
// MPEG-1: 7 marks such a band, and 8..15 (whose tangent ratios are meaningless,
// up to 1e15) are taken the same way. MPEG-2/2.5: the band is not intensity-coded
// when its position is 2^slen - 1 of the partition it was read from.
int32_t position_of(const intensity_context& c, int32_t e) {
    const int32_t p = c.list->sf[e];
    if (!c.lsf) return (p >= 0 && p < 7) ? p : -1;
    if (p < 0 || p > 31 || p == c.list->illegal_position[e]) return -1;
    return p;
}

// v := L[q]; L[q] := v kl; R[q] := v kr over count positions from start, stride apart.
void apply(const intensity_context& c, int32_t p, double* left, double* right, int32_t start, int32_t count,
           int32_t stride) {
    if (p < 0) return;
    const double kl = c.left_ratio[p];
    const double kr = c.right_ratio[p];
    for (int32_t j = 0, q = start; j < count; ++j, q += stride) {
        const double v = left[q];
        left[q] = v * kl;
        right[q] = v * kr;
    }
}

// Long bands from first to last (inclusive) with their own positions.
void long_bands(const intensity_context& c, const sfb_row& row, double* left, double* right, int32_t first,
                int32_t last) {
    for (int32_t sfb = first; sfb <= last; ++sfb) {
        apply(c, position_of(c, sfb), left, right, row.long_bounds[sfb], row.long_widths[sfb], 1);
    }
}

}  // namespace

void intensity_stereo(double* left, double* right, const scale_factors& right_list, const granule_info& right_gi,
                      int32_t sample_rate_index, int32_t ms_stereo, int32_t lsf) {
    const int32_t m = ms_stereo ? 1 : 0;
    const int32_t g = lsf ? 1 + (right_gi.scalefac_compress & 1) : 0;
    const is_ratio_pair& pair = is_ratio_sets[2 * g + m];
    const intensity_context c{pair.left, pair.right, &right_list, lsf != 0};
    const sfb_row& row = sfb_table[sample_rate_index];

    if (right_gi.block_type != 2) {
        const int32_t s = right_gi.zero_sfb_long;
        if (s > 21) return;
        long_bands(c, row, left, right, s, 20);
        // Band 21 carries no scale factor. MPEG-1 takes band 20's position;
        // MPEG-2/2.5 only when band 20 is itself in the intensity region, else
        // the centre position 0.
        int32_t p;
        if (!c.lsf) {
            p = position_of(c, 20);
        } else {
            p = s <= 20 ? position_of(c, 20) : 0;
        }
        apply(c, p, left, right, row.long_bounds[21], 576 - row.long_bounds[21], 1);
        return;
    }

    // Short (and mixed) blocks, window by window. In a mixed block short band s,
    // window w is entry first_short + 3 (s - 3) + w: 8 + ... after the eight long
    // bands of MPEG-1, 6 + ... after the six of MPEG-2/2.5.
    const bool mixed = right_gi.mixed_block_flag != 0;
    const int32_t long_bands_in_mixed = c.lsf ? 6 : 8;
    auto entry = [&](int32_t sfb, int32_t w) {
        return mixed ? long_bands_in_mixed + 3 * (sfb - 3) + w : 3 * sfb + w;
    };
    bool short_part_silent = true;
    for (int32_t w = 0; w < 3; ++w) {
        // A mixed block's short part starts at band 3.
        const int32_t s = right_gi.zero_sfb_short[w];
        if (s > 3) short_part_silent = false;
        for (int32_t sfb = s; sfb <= 11; ++sfb) {
            apply(c, position_of(c, entry(sfb, w)), left, right, row.short_bounds3[sfb] + w, row.short_widths[sfb], 3);
        }
        if (s <= 12) {
            int32_t p;
            if (!c.lsf) {
                p = position_of(c, entry(11, w));
            } else {
                p = s <= 11 ? position_of(c, entry(11, w)) : 0;
            }
            apply(c, p, left, right, row.short_bounds3[12] + w, row.short_widths[12], 3);
        }
    }
    // The long part of a mixed block, only when the right channel's short part is
    // silent in every window.
    if (mixed && short_part_silent) {
        long_bands(c, row, left, right, right_gi.zero_sfb_long, long_bands_in_mixed - 1);
    }
}

void middle_side(double* left, double* right, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const double m = left[i];
        const double s = right[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

void joint_stereo(double* left, double* right, const scale_factors& right_list, granule_info& left_gi,
                  granule_info& right_gi, int32_t sample_rate_index, int32_t ms_stereo, int32_t is_stereo,
                  int32_t lsf) {
    const int32_t active = left_gi.active_subbands > right_gi.active_subbands ? left_gi.active_subbands
                                                                              : right_gi.active_subbands;
    if (ms_stereo) l3_dsp_active.middle_side(left, right, 18 * active);
    if (is_stereo) intensity_stereo(left, right, right_list, right_gi, sample_rate_index, ms_stereo, lsf);
    if (ms_stereo || is_stereo) left_gi.active_subbands = right_gi.active_subbands = active;
}

}  // namespace zeb
