// SPDX-License-Identifier: MIT
// Processor identification, once per process, to choose the synthesis kernels.
// Only bits 0x4000 (SSE2) and 0x10000 (AVX, usable) are acted on; the others
// are recorded for diagnosis.
#include "synth/synth_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstring>
#endif

namespace zeb {

#if defined(__x86_64__) || defined(__i386__)

void probe_cpu() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;

    // On 32-bit x86 __get_cpuid_max first tries to invert the ID bit (21) of the
    // flags register and answers 0 without touching the vendor word when it
    // cannot; x86-64 always has the instruction. A zero answer with a vendor word
    // means leaf 0 only.
    unsigned vendor_ebx = 0;
    const unsigned max_leaf = __get_cpuid_max(0, &vendor_ebx);
    if (max_leaf == 0 && vendor_ebx == 0) return;

    uint32_t f = 0x1;
    __cpuid(0, eax, ebx, ecx, edx);
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    const bool amd = std::memcmp(vendor, "AuthenticAMD", 12) == 0;
    if (max_leaf == 0) {
        cpu_features = f;
        return;
    }

    f |= 0x2;
    __cpuid(1, eax, ebx, ecx, edx);
    const unsigned signature = eax;
    if (edx & (1u << 4)) f |= 0x10;                     // time-stamp counter
    if (edx & (1u << 23)) f |= 0x20;                    // MMX
    if (edx & (1u << 15)) f |= 0x40;                    // conditional move
    if (edx & (1u << 12)) f |= 0x1000;                  // memory type range registers
    if (edx & (1u << 25)) f |= 0x200 | 0x400 | 0x2000;  // SSE
    if (edx & (1u << 26)) f |= cpu_sse2;
    // AVX needs the processor's support and the system's saving of the YMM
    // state (OSXSAVE, then XCR0 bits 1 and 2).
    if ((ecx & (1u << 27)) && (ecx & (1u << 28))) {
        unsigned xcr0_lo, xcr0_hi;
        __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
        (void)xcr0_hi;
        if ((xcr0_lo & 6u) == 6u) f |= cpu_avx;
    }

    __cpuid(0x80000000u, eax, ebx, ecx, edx);
    if (eax <= 0x80000000u) {
        cpu_features = f;
        return;
    }
    f |= 0x4;
    __cpuid(0x80000001u, eax, ebx, ecx, edx);
    if (edx & (1u << 31)) f |= 0x80;  // 3DNow!
    if (amd) {
        if (edx & (1u << 30)) f |= 0x100;                     // 3DNow! extensions
        if (!(f & 0x200) && (edx & (1u << 22))) f |= 0x200;  // AMD MMX extensions
        const unsigned family_model = signature & 0xFFF;
        if (family_model >= 0x588 && family_model < 0x600) f |= 0x800;
    }
    cpu_features = f;
}

#elif defined(__aarch64__) && defined(__ARM_NEON)

// 64-bit ARM: Advanced SIMD is always there (the build already assumes it).
void probe_cpu() { cpu_features = cpu_neon; }

#else

// Other architectures: no identification instruction, so the generic kernels.
void probe_cpu() {}

#endif

}  // namespace zeb
