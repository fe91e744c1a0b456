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

// Exact integers of up to 192 bits, in 32-bit limbs (least significant first),
// enough for the cube of a 54-bit odd integer and for n^4 shifted to meet it.
struct wide {
    uint32_t limb[6] = {};
};

wide times(const wide& a, uint64_t b) {  // b < 2^32
    wide r;
    uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
        const uint64_t t = uint64_t(a.limb[i]) * b + carry;
        r.limb[i] = uint32_t(t);
        carry = t >> 32;
    }
    return r;
}

wide cube(uint64_t k) {  // k < 2^54
    wide r;
    r.limb[0] = uint32_t(k), r.limb[1] = uint32_t(k >> 32);
    for (int round = 0; round < 2; ++round) {
        // r * k = r * k_low + (r * k_high) << 32
        const wide low = times(r, uint32_t(k)), high = times(r, k >> 32);
        wide sum;
        uint64_t carry = 0;
        for (int i = 0; i < 6; ++i) {
            const uint64_t t = uint64_t(low.limb[i]) + (i > 0 ? high.limb[i - 1] : 0) + carry;
            sum.limb[i] = uint32_t(t);
            carry = t >> 32;
        }
        r = sum;
    }
    return r;
}

wide shifted(uint64_t v, int shift) {
    wide r;
    for (int b = 0; b < 64; ++b) {
        if ((v >> b) & 1) r.limb[(b + shift) / 32] |= 1u << ((b + shift) % 32);
    }
    return r;
}

int compare(const wide& a, const wide& b) {
    for (int i = 5; i >= 0; --i) {
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
}

// Every n^(4/3) the builder asks for is the double nearest the exact value: with
// y = M 2^E, the cube root of n^4 lies strictly between the neighbouring
// midpoints (2M - 1) 2^(E-1) and (2M + 1) 2^(E-1), compared as exact integers.
TEST(TableMath, Pow43IsCorrectlyRoundedForEveryEntry) {
    for (int32_t n = 2; n <= 8192 + 15; ++n) {
        const double y = table_pow43(n);
        int exponent = 0;
        const double mantissa = std::frexp(y, &exponent);  // y = mantissa 2^exponent, mantissa in [1/2, 1)
        const uint64_t m = uint64_t(std::ldexp(mantissa, 53));
        const int e = exponent - 53;  // y = m 2^e, negative here
        ASSERT_LT(e, 0);
        const uint64_t n4 = uint64_t(n) * uint64_t(n) * uint64_t(n) * uint64_t(n);
        // ((2m +- 1) 2^(e-1))^3 against n^4 <=> (2m +- 1)^3 against n^4 2^(3 (1 - e)).
        const wide target = shifted(n4, 3 * (1 - e));
        EXPECT_LT(compare(cube(2 * m - 1), target), 0) << n;
        EXPECT_GT(compare(cube(2 * m + 1), target), 0) << n;
    }
}

}  // namespace
