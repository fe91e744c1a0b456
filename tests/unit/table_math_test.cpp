// SPDX-License-Identifier: MIT
// The table builders' math runtime on its own: exact results where the answer is
// representable, and agreement with the C library to within a unit in the last place
// elsewhere (the table identity test shows correct rounding on the
// arguments the builders use).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/table_math.h"

namespace {

using namespace zeb;

int64_t ulps_apart(double a, double b) {
    int64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    if ((x < 0) != (y < 0)) return a == b ? 0 : INT64_MAX;
    return x > y ? x - y : y - x;
}

TEST(TableMath, ExactWhereTheResultIsRepresentable) {
    struct exact_case {
        const char* what;
        double got;
        double want;
    } cases[] = {
        {"cos 0", table_cos(0.0), 1.0},
        {"sin 0", table_sin(0.0), 0.0},
        {"tan 0", table_tan(0.0), 0.0},
        {"2^0", table_exp2(0.0), 1.0},
        {"2^-98", table_exp2(-98.0), 0x1p-98},
        {"2^11", table_exp2(11.0), 2048.0},
        {"2^-1/2 squared is 2^-1 to rounding", table_exp2(-0.5) * table_exp2(-0.5), 0.5000000000000001},
        {"3^5", table_pown(3.0, 5), 243.0},
        {"x^0", table_pown(0.7, 0), 1.0},
        {"0^(4/3)", table_pow43(0), 0.0},
        {"1^(4/3)", table_pow43(1), 1.0},
        {"8^(4/3)", table_pow43(8), 16.0},
        {"27^(4/3)", table_pow43(27), 81.0},
        {"4096^(4/3)", table_pow43(4096), 65536.0},
        {"8000^(4/3)", table_pow43(8000), 160000.0},
    };
    for (const exact_case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TableMath, WithinOneUlpOfTheCLibrary) {
    for (int i = -400; i <= 400; ++i) {
        const double x = i * 0.0173;  // about -6.9 .. 6.9
        EXPECT_LE(ulps_apart(table_cos(x), std::cos(x)), 1) << "cos " << x;
        EXPECT_LE(ulps_apart(table_sin(x), std::sin(x)), 1) << "sin " << x;
        if (std::fabs(std::cos(x)) > 1e-3) {
            EXPECT_LE(ulps_apart(table_tan(x), std::tan(x)), 1) << "tan " << x;
        }
        EXPECT_LE(ulps_apart(table_exp2(x * 7.0), std::exp2(x * 7.0)), 1) << "exp2 " << x * 7.0;
    }
    // The C library's cube root may itself be one unit off.
    for (int32_t n = 0; n <= 8206; n += 7) {
        EXPECT_LE(ulps_apart(table_pow43(n), std::cbrt(double(n) * n * n * n)), 2) << n;
    }
    for (int32_t n = 0; n <= 16; ++n) EXPECT_LE(ulps_apart(table_pown(0.8408964152537145, n), std::pow(0.8408964152537145, n)), 1) << n;
}

}  // namespace
