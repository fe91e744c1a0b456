// SPDX-License-Identifier: MIT
// Double-double arithmetic (about 106 bits) with error-free transformations, no
// fused multiply-add: each function is evaluated to well beyond double precision
// and rounded once. A table test compares every built table with reference values
// computed at 200 bits, which shows that each of these roundings is correct.
#include "math/table_math.h"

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

// 2^y as a double-double, 2^n exact times e^(f ln 2) with |f| <= 1/2.
dd exp2_dd(double y) {
    const int n = y >= 0 ? int(y + 0.5) : -int(-y + 0.5);
    const double f = y - n;  // exact
    const dd r = mul(ln2, f);
    dd term = {1.0, 0.0};
    dd sum = term;
    for (int k = 1; k < 40; ++k) {
        term = div(mul(term, r), dd{double(k), 0.0});
        sum = add(sum, term);
        if (term.hi == 0.0 || (term.hi < 0 ? -term.hi : term.hi) < 0x1p-120) break;
    }
    // Scaling by a power of two is exact; built by halving or doubling, no ldexp.
    double scale = 1.0;
    for (int i = 0; i < (n < 0 ? -n : n); ++i) scale *= n < 0 ? 0.5 : 2.0;
    return {sum.hi * scale, sum.lo * scale};
}

}  // namespace

double table_cos(double x) {
    dd s, c;
    sin_cos(x, s, c);
    return round_dd(c);
}

double table_sin(double x) {
    dd s, c;
    sin_cos(x, s, c);
    return round_dd(s);
}

double table_tan(double x) {
    dd s, c;
    sin_cos(x, s, c);
    return round_dd(div(s, c));
}

double table_exp2(double y) { return round_dd(exp2_dd(y)); }

double table_pown(double x, int32_t n) {
    dd p = {1.0, 0.0};
    for (int32_t i = 0; i < n; ++i) p = mul(p, x);
    return round_dd(p);
}

double table_pow43(int32_t n) {
    if (n <= 1) return n;
    // y = cbrt(N), N = n^4 (exact below 2^53): a first guess within a few per
    // cent from the binary exponent, Newton steps in double until it settles,
    // then two in double-double.
    const double nd = n;
    const double big = nd * nd * nd * nd;
    int e = 0;
    for (double t = big; t >= 8.0; t *= 0.125) ++e;
    double y = 1.0;
    for (int i = 0; i < e; ++i) y *= 2.0;
    for (int i = 0; i < 60; ++i) y = y - (y * y * y - big) / (3.0 * y * y);
    dd yy = {y, 0.0};
    const dd target = {big, 0.0};
    for (int i = 0; i < 2; ++i) {
        const dd y2 = mul(yy, yy);
        const dd residual = add(mul(y2, yy), neg(target));
        yy = add(yy, neg(div(residual, mul(y2, 3.0))));
    }
    return round_dd(yy);
}

}  // namespace zeb
