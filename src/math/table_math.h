// SPDX-License-Identifier: MIT
// The math runtime of the table builders: cosine, sine, tangent, powers of two
// and n^(4/3), each correctly rounded to the nearest double. Start-up tables are
// built with these instead of the C library's functions, whose last bit varies
// between C libraries and processors; only IEEE additions, multiplications and
// divisions are used, so every target builds the same tables.
#pragma once

#include <cstdint>

namespace zeb {

double table_cos(double x);  // |x| < 8
double table_sin(double x);  // |x| < 8
double table_tan(double x);  // |x| < 8, not at a pole
// 2^y for |y| < 1000.
double table_exp2(double y);
// out[i - first] = table_exp2(i / 4.0) for i = first..last (|i| < 4000), bit for
// bit, at the cost of five evaluations.
void table_exp2_quarters(int32_t first, int32_t last, double* out);
// x^n for n = 0..64 (x finite, the result neither overflowing nor subnormal).
double table_pown(double x, int32_t n);
// n^(4/3) for n = 0..2^13 + 15 (n^4 is then exact in a double).
double table_pow43(int32_t n);

}  // namespace zeb
