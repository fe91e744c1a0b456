// SPDX-License-Identifier: MIT
// The kernel table of Layer III: the IMDCT of subband pairs and quadruples,
// the alias-reduction butterflies and the middle/side butterfly, and its
// filling per tier. Every tier's forms give the generic forms' bits.
#pragma once

#include <cstdint>

#include "dsp/dsp_tier.h"

namespace zeb {

// imdct36 of `groups` groups of two (imdct36_pair, l3_hybrid.h), four or eight
// neighbouring subbands from an even one on, each with the window of long
// block type bt for its place; in, overlap and column advance by a group's
// lines and places from group to group.
using imdct36_lanes_fn = void (*)(double* in, double* overlap, int32_t bt, double* column, int32_t groups);
// antialias_boundaries (l3_antialias.h).
using antialias_fn = void (*)(double* block, int32_t boundaries);
// middle_side (l3_stereo.h).
using middle_side_fn = void (*)(double* left, double* right, int32_t count);

struct l3_dsp {
    imdct36_lanes_fn imdct36_pair;
    imdct36_lanes_fn imdct36_quad;  // nullptr where the tier has no four-subband form
    imdct36_lanes_fn imdct36_oct;   // nullptr where the tier has no eight-subband form
    antialias_fn antialias;
    middle_side_fn middle_side;
};

// Fills c with the forms of tier t: the generic forms, then those of each
// tier up to t of this architecture, each overriding the entries it has.
void l3_dsp_init(l3_dsp& c, dsp_tier t);

// The table in use; filled once by the first mp3_create, read-only afterwards.
extern l3_dsp l3_dsp_active;

// Each tier's file (l3_kernels_<tier>.cpp) sets the entries it has.
#if ZEB_ARCH_X86
void l3_dsp_init_sse2(l3_dsp& c);
void l3_dsp_init_avx(l3_dsp& c);
void l3_dsp_init_avx512(l3_dsp& c);
#endif
#if ZEB_ARCH_ARM64
void l3_dsp_init_neon(l3_dsp& c);
#endif
#if ZEB_ARCH_WASM128
void l3_dsp_init_wasm128(l3_dsp& c);
#endif

}  // namespace zeb
