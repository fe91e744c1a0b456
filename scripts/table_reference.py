#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reference values of the decoder's start-up tables that use cos, sin, tan and
pow: each builder's formula with IEEE double arithmetic around one correctly
rounded evaluation (mpmath at 200 bits, then rounded to the nearest double).

  scripts/table_reference.py hashes    # lines for tests/unit/table_hashes.txt
  scripts/table_reference.py dump      # every entry, "name index hexfloat"

The hash is FNV-1a 64 over each entry's little-endian bytes, as in
tests/unit/table_identity_test.cpp.
"""
import struct
import sys

import mpmath

mpmath.mp.prec = 200
PI = 3.141592653589793  # the double nearest to pi


def cr(f, *args):
    """f at the exact double arguments, correctly rounded to a double."""
    return float(f(*[mpmath.mpf(a) for a in args]))


def cos(x): return cr(mpmath.cos, x)
def sin(x): return cr(mpmath.sin, x)
def tan(x): return cr(mpmath.tan, x)
def pow_(x, y): return cr(mpmath.power, x, y)
def sqrt(x): return cr(mpmath.sqrt, x)


def tables():
    t = {}
    t["dct_cos"] = [1.0 / (cos((j + j + 1.0) * PI / (64 >> s)) * 2.0)
                    for s in range(5) for j in range(16 >> s)]
    factors = [0.0, -2.0 / 3.0] + [2.0 / (2 ** r - 1) for r in range(2, 17)] + \
        [-4.0 / 5.0, -2.0 / 5.0, 2.0 / 5.0, 4.0 / 5.0] + \
        [-8.0 / 9.0, -4.0 / 9.0, -2.0 / 9.0, 2.0 / 9.0, 4.0 / 9.0, 8.0 / 9.0]
    t["dequant_table"] = [pow_(2.0, float(3 - s) / 3.0) * factors[r] if s < 63 else 0.0
                          for r in range(27) for s in range(64)]
    t["gain_table"] = [pow_(2.0, (k + 210) * -0.25) for k in range(-256, 183)]
    # n^(4/3) itself (as the cube root of n^4), not n to the double nearest 4/3.
    t["pow43_table"] = [cr(lambda v: mpmath.cbrt(v ** 4), float(n)) for n in range(8207)]
    ci = [-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037]
    t["antialias_cs"] = [1.0 / sqrt(1.0 + c * c) for c in ci]
    t["antialias_ca"] = [c / sqrt(1.0 + c * c) for c in ci]

    def long_window(bt, i):
        wide = sin(PI * (i + 0.5) / 36.0)
        if bt == 0: return wide
        if bt == 1:
            if i < 18: return wide
            if i < 24: return 1.0
            if i < 30: return sin(PI * (i - 18 + 0.5) / 12.0)
            return 0.0
        if i < 6: return 0.0
        if i < 12: return sin(PI * (i - 6 + 0.5) / 12.0)
        if i < 18: return 1.0
        return wide

    win = [[0.0] * 36 for _ in range(4)]
    for bt in (0, 1, 3):
        for i in range(36):
            w = long_window(bt, i)
            win[bt][i] = 0.0 if w == 0.0 else 0.5 * w / cos(PI * (2 * i + 19) / 72.0)
    for i in range(12):
        win[2][i] = 0.5 * sin(PI * (2 * i + 1) / 24.0) / cos(PI * (2 * i + 7) / 24.0)
    length = [36, 36, 12, 36]
    odd = [[0.0] * 36 for _ in range(4)]
    for bt in range(4):
        for i in range(length[bt]):
            odd[bt][i] = -win[bt][i] if i & 1 else win[bt][i]
    t["imdct_window"] = [v for row in win for v in row]
    t["imdct_window_odd"] = [v for row in odd for v in row]
    t["imdct36_cos"] = [cos(k * PI / 18.0) for k in range(9)]
    t["imdct36_scale"] = [0.5 / cos((2 * k + 1) * PI / 36.0) for k in range(9)]
    t["imdct12_scale"] = [0.5 / cos((2 * k + 1) * PI / 12.0) for k in range(3)]
    t["imdct12_cos_pi6"] = [cos(PI / 6.0)]
    t["imdct12_cos_pi3"] = [cos(PI / 3.0)]

    root2 = sqrt(2.0)
    tl, tr, tlm, trm = [], [], [], []
    for p in range(16):
        x = tan(p * PI / 12.0)
        tl.append(x / (1.0 + x))
        tr.append(1.0 / (1.0 + x))
        tlm.append(root2 * x / (1.0 + x))
        trm.append(root2 / (1.0 + x))
    t["is_ratio_left"], t["is_ratio_right"] = tl, tr
    t["is_ratio_left_ms"], t["is_ratio_right_ms"] = tlm, trm
    l, r, lm, rm = [], [], [], []
    for m in range(2):
        k = pow_(2.0, -0.25 * (m + 1))
        for p in range(32):
            left = pow_(k, float((p + 1) // 2)) if p & 1 else 1.0
            right = 1.0 if (p & 1) or p == 0 else pow_(k, float(p // 2))
            l.append(left); r.append(right)
            lm.append(root2 * left); rm.append(root2 * right)
    t["lsf_is_ratio_left"], t["lsf_is_ratio_right"] = l, r
    t["lsf_is_ratio_left_ms"], t["lsf_is_ratio_right_ms"] = lm, rm
    return t


def fnv(values):
    h = 0xcbf29ce484222325
    for v in values:
        for b in struct.pack("<d", v):
            h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "hashes"
    for name, values in tables().items():
        if what == "dump":
            for i, v in enumerate(values):
                print(f"{name} {i} {v.hex()}")
        else:
            print(f"{name} {fnv(values):016x}")


if __name__ == "__main__":
    main()
