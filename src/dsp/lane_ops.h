// SPDX-License-Identifier: MIT
// The two-double vector operations that the two-lane kernels (synth_lanes.h,
// l3_lanes.h) are written in, for SSE2 (x86, x86-64), Advanced SIMD (AArch64)
// and WebAssembly's 128-bit SIMD. Each is one IEEE operation per lane, rounded
// to nearest, or a move; so every form built on them computes exactly what the
// scalar code does, lane by lane.
#pragma once

#include "dsp/tier_list.h"

#if ZEB_ARCH_ARM64
#include <arm_neon.h>
#define ZEB_LANE_OPS_NEON 1
#elif ZEB_ARCH_WASM128
#include <wasm_simd128.h>
#define ZEB_LANE_OPS_WASM 1
#elif ZEB_ARCH_X86
#include <emmintrin.h>
#define ZEB_LANE_OPS_NEON 0
#else
#error "the lane operations exist for x86 (SSE2), AArch64 (NEON) and WebAssembly SIMD only"
#endif

// A loop that clang must not unroll in WebAssembly: V8 moves every load of
// straight-line code to the front and spills what does not fit its sixteen
// vector registers, while a loop's pass keeps its loads to itself.
#if defined(__wasm__)
#define ZEB_WASM_ROLLED _Pragma("clang loop unroll(disable)")
#else
#define ZEB_WASM_ROLLED
#endif

namespace zeb {
namespace {

#if ZEB_LANE_OPS_NEON

using v2 = float64x2_t;
inline v2 v2_add(v2 a, v2 b) { return vaddq_f64(a, b); }
inline v2 v2_sub(v2 a, v2 b) { return vsubq_f64(a, b); }
inline v2 v2_mul(v2 a, v2 b) { return vmulq_f64(a, b); }
// Lane 0 only; lane 1 stays a's.
inline v2 v2_add_low(v2 a, v2 b) { return vsetq_lane_f64(vgetq_lane_f64(a, 0) + vgetq_lane_f64(b, 0), a, 0); }
inline v2 v2_mul_low(v2 a, v2 b) { return vsetq_lane_f64(vgetq_lane_f64(a, 0) * vgetq_lane_f64(b, 0), a, 0); }
inline v2 v2_swap(v2 a) { return vextq_f64(a, a, 1); }
inline v2 v2_low_high(v2 a, v2 b) { return vcopyq_laneq_f64(a, 1, b, 1); }  // (a0, b1)
inline v2 v2_high_low(v2 a, v2 b) { return vextq_f64(a, b, 1); }           // (a1, b0)
inline v2 v2_lows(v2 a, v2 b) { return vzip1q_f64(a, b); }                 // (a0, b0)
inline v2 v2_highs(v2 a, v2 b) { return vzip2q_f64(a, b); }                // (a1, b1)
inline v2 v2_load(const double* p) { return vld1q_f64(p); }
inline v2 v2_load_low(const double* p) { return vsetq_lane_f64(*p, vdupq_n_f64(0.0), 0); }  // (p0, 0)
inline v2 v2_load_high(v2 a, const double* p) { return vld1q_lane_f64(p, a, 1); }          // (a0, p0)
inline v2 v2_broadcast(const double* p) { return vld1q_dup_f64(p); }
inline v2 v2_set(double x) { return vdupq_n_f64(x); }
inline void v2_store(double* p, v2 a) { vst1q_f64(p, a); }
inline void v2_store_low(double* p, v2 a) { vst1q_lane_f64(p, a, 0); }
inline void v2_store_high(double* p, v2 a) { vst1q_lane_f64(p, a, 1); }
inline double v2_first(v2 a) { return vgetq_lane_f64(a, 0); }

#elif defined(ZEB_LANE_OPS_WASM)

using v2 = v128_t;
inline v2 v2_add(v2 a, v2 b) { return wasm_f64x2_add(a, b); }
inline v2 v2_sub(v2 a, v2 b) { return wasm_f64x2_sub(a, b); }
inline v2 v2_mul(v2 a, v2 b) { return wasm_f64x2_mul(a, b); }
inline v2 v2_add_low(v2 a, v2 b) {
    return wasm_f64x2_replace_lane(a, 0, wasm_f64x2_extract_lane(a, 0) + wasm_f64x2_extract_lane(b, 0));
}
inline v2 v2_mul_low(v2 a, v2 b) {
    return wasm_f64x2_replace_lane(a, 0, wasm_f64x2_extract_lane(a, 0) * wasm_f64x2_extract_lane(b, 0));
}
inline v2 v2_swap(v2 a) { return wasm_i64x2_shuffle(a, a, 1, 0); }
inline v2 v2_low_high(v2 a, v2 b) { return wasm_i64x2_shuffle(a, b, 0, 3); }
inline v2 v2_high_low(v2 a, v2 b) { return wasm_i64x2_shuffle(a, b, 1, 2); }
inline v2 v2_lows(v2 a, v2 b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
inline v2 v2_highs(v2 a, v2 b) { return wasm_i64x2_shuffle(a, b, 1, 3); }
inline v2 v2_load(const double* p) { return wasm_v128_load(p); }
inline v2 v2_load_low(const double* p) { return wasm_f64x2_make(*p, 0.0); }
inline v2 v2_load_high(v2 a, const double* p) { return wasm_f64x2_replace_lane(a, 1, *p); }
inline v2 v2_broadcast(const double* p) { return wasm_f64x2_splat(*p); }
inline v2 v2_set(double x) { return wasm_f64x2_splat(x); }
inline void v2_store(double* p, v2 a) { wasm_v128_store(p, a); }
inline void v2_store_low(double* p, v2 a) { *p = wasm_f64x2_extract_lane(a, 0); }
inline void v2_store_high(double* p, v2 a) { *p = wasm_f64x2_extract_lane(a, 1); }
inline double v2_first(v2 a) { return wasm_f64x2_extract_lane(a, 0); }

#else

using v2 = __m128d;
inline v2 v2_add(v2 a, v2 b) { return _mm_add_pd(a, b); }
inline v2 v2_sub(v2 a, v2 b) { return _mm_sub_pd(a, b); }
inline v2 v2_mul(v2 a, v2 b) { return _mm_mul_pd(a, b); }
inline v2 v2_add_low(v2 a, v2 b) { return _mm_add_sd(a, b); }
inline v2 v2_mul_low(v2 a, v2 b) { return _mm_mul_sd(a, b); }
inline v2 v2_swap(v2 a) { return _mm_shuffle_pd(a, a, 1); }
inline v2 v2_low_high(v2 a, v2 b) { return _mm_shuffle_pd(a, b, 2); }
inline v2 v2_high_low(v2 a, v2 b) { return _mm_shuffle_pd(a, b, 1); }
inline v2 v2_lows(v2 a, v2 b) { return _mm_unpacklo_pd(a, b); }
inline v2 v2_highs(v2 a, v2 b) { return _mm_unpackhi_pd(a, b); }
inline v2 v2_load(const double* p) { return _mm_loadu_pd(p); }
inline v2 v2_load_low(const double* p) { return _mm_load_sd(p); }
inline v2 v2_load_high(v2 a, const double* p) { return _mm_loadh_pd(a, p); }
inline v2 v2_broadcast(const double* p) { return _mm_load1_pd(p); }
inline v2 v2_set(double x) { return _mm_set1_pd(x); }
inline void v2_store(double* p, v2 a) { _mm_storeu_pd(p, a); }
inline void v2_store_low(double* p, v2 a) { _mm_store_sd(p, a); }
inline void v2_store_high(double* p, v2 a) { _mm_storeh_pd(p, a); }
inline double v2_first(v2 a) { return _mm_cvtsd_f64(a); }

#endif

}  // namespace
}  // namespace zeb
