// SPDX-License-Identifier: MIT
// The generic forms of the synthesis kernels (contracts: the kernel types of
// synth_dsp.h). The order of their operations is the contract every tier's
// forms reproduce, lane by lane, so all give the same bits.
#pragma once

#include "synth/synth_dsp.h"

namespace zeb {

void dct32_generic(double* col17, double* col16, const double* left, const double* right);
void window_sum_generic(uint8_t* out, const double* half, int offset);
void dct32_mono_generic(double* col17, double* col16, const double* samples);
void window_mono_generic(uint8_t* out, const double* half, int offset);
void dct32_mono_two_generic(double* col17, double* col16, double* next, const double* first, const double* second);

}  // namespace zeb
