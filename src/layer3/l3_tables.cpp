// SPDX-License-Identifier: MIT
// The scale-factor band layout and the one-time Layer III table build.
#include "layer3/l3_tables.h"

#include "layer3/l3_antialias.h"
#include "layer3/l3_bands.h"
#include "layer3/l3_huffman_lookup.h"
#include "layer3/l3_hybrid.h"
#include "layer3/l3_scalefactors.h"
#include "layer3/l3_spectrum.h"
#include "layer3/l3_stereo.h"
#include "layer3/layer3.h"

namespace zeb {

namespace {

// Band bounds in lines: long blocks (23 bounds) and short blocks per window (14),
// by sample_rate_index. ISO/IEC 11172-3 Table B.8 (44.1, 48, 32 kHz), ISO/IEC
// 13818-3 (22.05, 24, 16 kHz) and the MPEG-2.5 rates (11.025 and 12 kHz as 16 kHz).
constexpr int32_t long_bounds[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    // 24 kHz: bound 18 is 332.
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
// Bounds count lines of a single window, so each row ends at 192, a third of the 576-line block.
// Row order follows sample_rate_index, as in long_bounds.
constexpr int32_t short_bounds[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

constexpr sfb_row make_row(int r) {
    sfb_row row{};
    for (int s = 0; s < 23; ++s) row.long_bounds[s] = long_bounds[r][s];
    // One width fewer than bounds, since each width needs the bound after it. In row 0, band 21
    // gets 576 - 418 = 158.
    for (int s = 0; s < 22; ++s) row.long_widths[s] = long_bounds[r][s + 1] - long_bounds[r][s];
    for (int s = 0; s < 14; ++s) row.short_bounds3[s] = 3 * short_bounds[r][s];
    // Not tripled like the bounds: intensity_stereo uses this as a line count for one window and
    // steps by 3 itself.
    for (int s = 0; s < 13; ++s) row.short_widths[s] = short_bounds[r][s + 1] - short_bounds[r][s];
    return row;
}

// Evaluated only by the static_assert below, so a mistyped bound stops the build. Fixed end points
// plus positive widths force the bounds to rise strictly and keep every band inside the block.
constexpr bool rows_valid() {
    for (int r = 0; r < 9; ++r) {
        if (long_bounds[r][0] != 0 || long_bounds[r][22] != 576) return false;
        if (short_bounds[r][0] != 0 || short_bounds[r][13] != 192) return false;
        for (int s = 0; s < 22; ++s) {
            const int w = long_bounds[r][s + 1] - long_bounds[r][s];
            // Zero is even, so an empty band needs the separate w <= 0 test. Even widths counted
            // from bound 0 also make every bound even.
            if (w <= 0 || w % 2 != 0) return false;
        }
        for (int s = 0; s < 13; ++s) {
            const int w = short_bounds[r][s + 1] - short_bounds[r][s];
            if (w <= 0 || w % 2 != 0) return false;
        }
    }
    return true;
}
// Every band holds whole value pairs, and both layouts cover 576 lines.
static_assert(rows_valid());

}  // namespace

// Constant-initialised, so it is readable before build_layer3_tables runs and needs no builder
// there.
constinit const sfb_row sfb_table[9] = {make_row(0), make_row(1), make_row(2), make_row(3), make_row(4),
                                        make_row(5), make_row(6), make_row(7), make_row(8)};

// Must run before the first frame is decoded: the intensity ratios, for one, are zero until built
// and would silence the bands they scale.
void build_layer3_tables() {
    build_requant_tables();
    build_antialias_tables();
    build_hybrid_tables();
    build_intensity_tables();
    build_band_tables();
    build_huffman_lookups();
    build_scalefactor_tables();
}

}  // namespace zeb
