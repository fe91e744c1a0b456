// SPDX-License-Identifier: MIT
// Layer III side information: main_data_begin and one granule_info per granule
// and channel, with region bounds in value pairs and gains as gain_table indices.
#include "layer3/l3_side_info.h"

#include "layer3/l3_tables.h"
#include "stream/bit_cache.h"

namespace zeb {

namespace {

// The fields through a bit cache (zeros past the span, as the reader gives),
// refilled to at least 56 bits before each stretch of at most that many: the
// fields before the granules (at most 22 bits), and per granule and channel
// those up to the window-switching flag (at most 39) and those after it (at
// most 25), so that a field costs no refill test.
int parse_fields(bit_cache& r, int32_t channels, int32_t lsf, int32_t sample_rate_index, int32_t ms_stereo,
                 side_info& si) {
    const auto read_bits = [&r](int32_t n) {
        const uint32_t v = cache_peek(r, n);
        cache_skip(r, n);
        return v;
    };
    const auto read_bit = [&read_bits]() { return read_bits(1); };
    const int32_t granules = lsf ? 1 : 2;
    cache_refill(r);
    si.main_data_begin = static_cast<int32_t>(read_bits(lsf ? 8 : 9));
    const int32_t private_width = lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3);
    si.private_bits = static_cast<int32_t>(read_bits(private_width));
    if (!lsf) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            si.gr[ch][0].scfsi = -1;
            si.gr[ch][1].scfsi = static_cast<int32_t>(read_bits(4));
        }
    }

    const int32_t* long_bounds = sfb_table[sample_rate_index].long_bounds;
    const bool rate_8k = sample_rate_index == 8;
    for (int32_t gr = 0; gr < granules; ++gr) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            granule_info& gi = si.gr[ch][gr];
            cache_refill(r);
            gi.part2_3_length = static_cast<int32_t>(read_bits(12));
            // More than 288 pairs (576 lines) is a frame no encoder writes.
            gi.big_values = static_cast<int32_t>(read_bits(9));
            if (gi.big_values > 288) return 0;
            gi.global_gain_base = -static_cast<int32_t>(read_bits(8)) + (ms_stereo ? 2 : 0);
            gi.scalefac_compress = static_cast<int32_t>(read_bits(lsf ? 9 : 4));
            // At 8 kHz the six long bands of a mixed block reach line 72; the
            // later stages rely on this being 2 or 4.
            gi.mixed_long_subbands = rate_8k ? 4 : 2;
            const uint32_t window_switching = read_bit();
            cache_refill(r);
            if (window_switching) {
                gi.block_type = static_cast<int32_t>(read_bits(2));
                gi.mixed_block_flag = static_cast<int32_t>(read_bit());
                gi.table_select[0] = static_cast<int32_t>(read_bits(5));
                gi.table_select[1] = static_cast<int32_t>(read_bits(5));
                gi.table_select[2] = 0;
                for (int w = 0; w < 3; ++w) {
                    gi.subblock_gain_base[w] = gi.global_gain_base + 8 * static_cast<int32_t>(read_bits(3));
                }
                if (gi.block_type == 0) return 0;  // window switching needs a switched block type
                gi.region2_start = 288;
                if (gi.block_type == 2) {
                    // Region 1 starts at short band 3 of each window: line 36 of
                    // the block, or line 72 at 8 kHz, whose short bands are wider.
                    gi.region1_start = rate_8k ? 36 : 18;
                } else {
                    // End of long band 7.
                    gi.region1_start = lsf ? (rate_8k ? 54 : 27) : 18;
                }
            } else {
                for (int i = 0; i < 3; ++i) gi.table_select[i] = static_cast<int32_t>(read_bits(5));
                const int32_t region0_count = static_cast<int32_t>(read_bits(4));
                const int32_t region1_count = static_cast<int32_t>(read_bits(3));
                gi.region1_start = long_bounds[region0_count + 1] / 2;
                const int32_t r2 = region0_count + region1_count + 2;
                gi.region2_start = r2 <= 22 ? long_bounds[r2] / 2 : 288;
                gi.block_type = 0;
                gi.mixed_block_flag = 0;
            }
            if (!lsf) gi.preflag = static_cast<int32_t>(read_bit());
            gi.scalefac_scale = static_cast<int32_t>(read_bit());
            gi.count1table_select = static_cast<int32_t>(read_bit());
        }
    }
    return 1;
}

}  // namespace

int parse_side_info(bit_reader& r, int32_t channels, int32_t lsf, int32_t sample_rate_index,
                    int32_t ms_stereo, side_info& si) {
    si = side_info{};
    bit_cache c = cache_open(r);
    const int valid = parse_fields(c, channels, lsf, sample_rate_index, ms_stereo, si);
    cache_close(c, r);
    return valid;
}

}  // namespace zeb
