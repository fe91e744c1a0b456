// SPDX-License-Identifier: MIT
// Double-double arithmetic (about 106 bits) with error-free transformations, no
// fused multiply-add: each function is evaluated to well beyond double precision
// and rounded once. A table test compares every built table with reference values
// computed at 200 bits, which shows that each of these roundings is correct.
#include "math/table_math.h"

#include <cstring>

namespace zeb {

namespace {

struct dd {
    double hi;
    double lo;
};

dd two_sum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

dd quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split: a = hi + lo with 26-bit halves, so their products are exact.
void split(double a, double& hi, double& lo) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    hi = t - (t - a);
    lo = a - hi;
}

// Dekker's exact product: a * b = p.hi + p.lo.
dd two_prod(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

dd add(dd a, dd b) {
    dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

dd neg(dd a) { return {-a.hi, -a.lo}; }

dd mul(dd a, dd b) {
    dd p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p.hi, p.lo);
}

dd mul(dd a, double b) {
    dd p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return quick_two_sum(p.hi, p.lo);
}

dd div(dd a, dd b) {
    // Two correction steps of the quotient, each exact to double-double.
    const double q1 = a.hi / b.hi;
    dd r = add(a, neg(mul(b, q1)));
    const double q2 = r.hi / b.hi;
    r = add(r, neg(mul(b, q2)));
    const double q3 = r.hi / b.hi;
    return add(quick_two_sum(q1, q2), dd{q3, 0.0});
}

double round_dd(dd a) { return a.hi + a.lo; }

// pi/2 in three parts (the first two with trailing zero bits) and ln 2 in two.
constexpr double pio2_1 = 0x1.921fb54442d18p+0;
constexpr double pio2_2 = 0x1.1a62633145c00p-54;
constexpr double pio2_3 = 0x1.b839a252049c1p-104;
constexpr dd ln2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// Taylor sums for |r| <= pi/4: sin r and cos r, to well below 2^-106.
dd sin_series(dd r) {
    const dd r2 = mul(r, r);
    dd term = r;
    dd sum = r;
    for (int k = 2; k < 40; k += 2) {
        term = div(mul(term, neg(r2)), dd{double(k) * double(k + 1), 0.0});
        sum = add(sum, term);
        if (term.hi == 0.0 || (term.hi < 0 ? -term.hi : term.hi) < 0x1p-120) break;
    }
    return sum;
}

dd cos_series(dd r) {
    const dd r2 = mul(r, r);
    dd term = {1.0, 0.0};
    dd sum = term;
    for (int k = 1; k < 40; k += 2) {
        term = div(mul(term, neg(r2)), dd{double(k) * double(k + 1), 0.0});
        sum = add(sum, term);
        if (term.hi == 0.0 || (term.hi < 0 ? -term.hi : term.hi) < 0x1p-120) break;
    }
    return sum;
}

// x = k pi/2 + r, |r| <= pi/4 (about); the three parts keep r accurate even
// next to a multiple of pi/2, where most of x cancels.
void reduce(double x, int& quadrant, dd& r) {
    const double q = x * (1.0 / pio2_1);
    const int k = q >= 0 ? int(q + 0.5) : -int(-q + 0.5);
    const double kd = k;
    r = {x, 0.0};
    r = add(r, neg(two_prod(kd, pio2_1)));
    r = add(r, neg(two_prod(kd, pio2_2)));
    r = add(r, neg(two_prod(kd, pio2_3)));
    quadrant = k & 3;
}

void sin_cos(double x, dd& s, dd& c) {
    int quadrant;
    dd r;
    reduce(x, quadrant, r);
    const dd sr = sin_series(r), cr = cos_series(r);
    switch (quadrant) {
    case 0: s = sr, c = cr; break;
    case 1: s = cr, c = neg(sr); break;
    case 2: s = neg(sr), c = neg(cr); break;
    default: s = neg(cr), c = sr; break;
    }
}

// One of the two, from the one series it needs (the same bits as sin_cos gives).
dd sin_only(double x) {
    int quadrant;
    dd r;
    reduce(x, quadrant, r);
    switch (quadrant) {
    case 0: return sin_series(r);
    case 1: return cos_series(r);
    case 2: return neg(sin_series(r));
    default: return neg(cos_series(r));
    }
}

dd cos_only(double x) {
    int quadrant;
    dd r;
    reduce(x, quadrant, r);
    switch (quadrant) {
    case 0: return cos_series(r);
    case 1: return neg(sin_series(r));
    case 2: return neg(cos_series(r));
    default: return sin_series(r);
    }
}

// 2^y = 2^n e^(f ln 2) with n the integer nearest y (halves away from zero)
// and f = y - n, |f| <= 1/2 (exact).
void split_exponent(double y, int& n, double& f) {
    n = y >= 0 ? int(y + 0.5) : -int(-y + 0.5);
    f = y - n;
}

// e^(f ln 2) as a double-double.
dd exp2_fraction(double f) {
    const dd r = mul(ln2, f);
    dd term = {1.0, 0.0};
    dd sum = term;
    for (int k = 1; k < 40; ++k) {
        term = div(mul(term, r), dd{double(k), 0.0});
        sum = add(sum, term);
        if (term.hi == 0.0 || (term.hi < 0 ? -term.hi : term.hi) < 0x1p-120) break;
    }
    return sum;
}

// 2^n, exact; built by halving or doubling, no ldexp.
double power_of_two(int n) {
    double scale = 1.0;
    for (int i = 0; i < (n < 0 ? -n : n); ++i) scale *= n < 0 ? 0.5 : 2.0;
    return scale;
}

// Scaling both parts by a power of two is exact (the results here are far from
// the subnormal range), so the rounded sum is the rounded fraction scaled.
double round_scaled(dd a, double scale) { return a.hi * scale + a.lo * scale; }

}  // namespace

double table_cos(double x) { return round_dd(cos_only(x)); }

double table_sin(double x) { return round_dd(sin_only(x)); }

double table_tan(double x) {
    dd s, c;
    sin_cos(x, s, c);
    return round_dd(div(s, c));
}

double table_exp2(double y) {
    int n;
    double f;
    split_exponent(y, n, f);
    return round_scaled(exp2_fraction(f), power_of_two(n));
}

void table_exp2_quarters(int32_t first, int32_t last, double* out) {
    // y = i/4 leaves five fractions f (0, +-1/4, +-1/2): one series each.
    dd fraction[5];
    for (int j = 0; j < 5; ++j) fraction[j] = exp2_fraction((j - 2) * 0.25);
    for (int32_t i = first; i <= last; ++i) {
        int n;
        double f;
        split_exponent(i * 0.25, n, f);
        *out++ = round_scaled(fraction[int(f * 4.0) + 2], power_of_two(n));
    }
}

double table_pown(double x, int32_t n) {
    dd p = {1.0, 0.0};
    for (int32_t i = 0; i < n; ++i) p = mul(p, x);
    return round_dd(p);
}

double table_pow43(int32_t n) {
    if (n <= 1) return n;
    // y = cbrt(N), N = n^4 (exact below 2^53). A first guess within a few per
    // cent from the exponent bits (N^(1/3) has a third of N's exponent), Newton
    // steps in double until they stop moving y by more than a few units in the
    // last place, then one correction from the residual N - y^3 (exact but for
    // one rounded product). That leaves an error estimated at about 2^-100 y
    // before the one final rounding: no proof of correct rounding, as a value
    // that close to a midpoint between two doubles could still round the wrong
    // way. What shows every entry correctly rounded is the unit test, which
    // compares the cube of each entry's neighbouring midpoints with n^4 in
    // exact integers.
    const double nd = n;
    const double big = nd * nd * nd * nd;
    uint64_t bits;
    std::memcpy(&bits, &big, sizeof bits);
    bits = bits / 3 + 0x2A9F7893782DA1CEull;  // exponent and mantissa / 3, rebiased
    double y;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 8; ++i) {
        const double step = (y - big / (y * y)) * (1.0 / 3.0);
        y -= step;
        if ((step < 0 ? -step : step) < y * 0x1p-50) break;
    }
    // y^3 = a.hi + a.lo + y * p.lo exactly, but for the rounding of the last
    // product (p = y^2 exactly, a = y * p.hi exactly); N - a.hi is exact.
    const dd p = two_prod(y, y);
    const dd a = two_prod(y, p.hi);
    const double residual = ((big - a.hi) - a.lo) - y * p.lo;
    return y + residual / (3.0 * p.hi);
}

}  // namespace zeb
