// SPDX-License-Identifier: MIT
// The kernel tiers of the architecture being compiled for, lowest first: the
// one list that the selection, the tier names of the tests and benchmarks, the
// per-tier test runs and the code generation of each tier's files come from.
// The build reads it through the preprocessor, so it stays free of includes.
//
// X(name, features, flags): name is the tier's name and the suffix of its
// kernel files (*_name.cpp); features the processor features (cpu.h) it needs,
// all of them; flags the code generation its files get, never FMA (products
// must round before they are added). Each tier needs every feature of the
// tiers below it, so a processor runs a prefix of the list.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define ZEB_ARCH_X86 1
#else
#define ZEB_ARCH_X86 0
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define ZEB_ARCH_ARM64 1
#else
#define ZEB_ARCH_ARM64 0
#endif

// WebAssembly with 128-bit SIMD (a module built with -msimd128 runs only where
// the engine has it, so the tier is chosen by loading that module or another).
#if defined(__wasm_simd128__)
#define ZEB_ARCH_WASM128 1
#else
#define ZEB_ARCH_WASM128 0
#endif

#if ZEB_ARCH_X86
// 32-bit builds compute in SSE2 everywhere (the build adds -msse2), so the
// SSE2 tier's files need no flags of their own. Clang's AVX-512 F takes FMA
// with it (-mno-fma would switch AVX-512 off); contraction is off in every
// build, so no product is fused there either.
#if defined(__clang__)
#define ZEB_DSP_AVX512_FLAGS "-mavx512f"
#else
#define ZEB_DSP_AVX512_FLAGS "-mavx512f -mno-fma"
#endif
#define ZEB_DSP_TIERS(X)                      \
    X(generic, 0, "")                         \
    X(sse2, cpu_sse2, "")                     \
    X(avx, cpu_sse2 | cpu_avx, "-mavx -mno-fma") \
    X(avx512, cpu_sse2 | cpu_avx | cpu_avx512f, ZEB_DSP_AVX512_FLAGS)
#elif ZEB_ARCH_ARM64
#define ZEB_DSP_TIERS(X) \
    X(generic, 0, "")    \
    X(neon, cpu_neon, "")
#elif ZEB_ARCH_WASM128
#define ZEB_DSP_TIERS(X) \
    X(generic, 0, "")    \
    X(wasm128, cpu_wasm128, "")
#else
#define ZEB_DSP_TIERS(X) X(generic, 0, "")
#endif
