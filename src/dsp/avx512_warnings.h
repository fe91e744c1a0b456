// SPDX-License-Identifier: MIT
// For the files compiled with AVX-512 code generation, included before
// <immintrin.h>. GCC 12's AVX-512 headers pass an uninitialised vector as the
// unused pass-through of their masked builtins (insert, extract), which its
// own -Wuninitialized then reports inside the header. Not pushed and popped:
// the reports come where those builtins are inlined, anywhere in the file.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
