# Expected results of the whole-array temperature conversion, computed with Python's
# doubles and numpy's float32, independently of the C++ code.
#
# Output, one record a line, numbers in hexadecimal bit patterns:
#   V <src> <bits>...                 the source values of one element type
#   R <src> <dst> <formula> <bits>...  the destination elements for those values
# <src>/<dst> are element type values (0..6, 8, 9); <formula> is from * 4 + to of the
# two scales, or -1 for the same-scale element conversion.
import math
import sys

import numpy as np

from scalerules import FORMULAS, trunc, wrap

np.seterr(all="ignore")

# value, name, bits, signed / float
INTS = {0: (8, True), 1: (8, False), 2: (16, True), 3: (16, False), 4: (32, True), 5: (32, False), 6: (64, True)}
FLOATS = {8: 32, 9: 64}
TYPES = [0, 1, 2, 3, 4, 5, 6, 8, 9]

def f32(x):
    return np.float32(x)


def f32_from_int(n):
    # Rounded once to the nearest float32, ties to even, straight from the integer.
    if abs(n) < 1 << 53:
        return f32(float(n))
    m = abs(n)
    e = m.bit_length() - 24
    q, rem = divmod(m, 1 << e)
    half = 1 << (e - 1)
    if rem > half or (rem == half and q & 1):
        q += 1
    return f32(float(q << e) * (-1 if n < 0 else 1))


# Values are kept as Python ints, Python floats (double) or np.float32.
def float_to_int(x, d):
    bits, signed = INTS[d]
    if bits < 32 or d == 4:
        return wrap(trunc(float(x), 32), bits, signed)
    return wrap(trunc(float(x), 64), bits, signed)


def element(v, s, d):
    """Plain element conversion from type s to type d."""
    if s in INTS and d in INTS:
        return wrap(v, *INTS[d])
    if s in INTS:
        return f32_from_int(v) if d == 8 else float(v)
    if d in INTS:
        return float_to_int(v, d)
    if d == 8:
        return v if s == 8 else f32(v)
    return float(v) if s == 8 else v


def to_source(r, s):
    if s in INTS:
        return float_to_int(r, s)
    return f32(r) if s == 8 else r


def formula_element(v, s, d, f):
    r = FORMULAS[f](float(v))
    if s == 8 and d in INTS and INTS[d][0] < 32:
        return float_to_int(r, d)
    return element(to_source(r, s), s, d)


def to_bits(v, t):
    if t in INTS:
        return v & ((1 << INTS[t][0]) - 1)
    if t == 8:
        return int(np.array([v], dtype=np.float32).view(np.uint32)[0])
    return int(np.array([v], dtype=np.float64).view(np.uint64)[0])


def from_bits(b, t):
    if t in INTS:
        return wrap(b, *INTS[t])
    if t == 8:
        return np.array([b], dtype=np.uint32).view(np.float32)[0]
    return float(np.array([b], dtype=np.uint64).view(np.float64)[0])


def f32bits(x):
    return to_bits(f32(x), 8)


def f64bits(x):
    return to_bits(float(x), 9)


def source_values(t):
    if t in INTS:
        bits, signed = INTS[t]
        lo = -(1 << (bits - 1)) if signed else 0
        hi = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
        cand = [0, 1, -1, 25, 37, 100, -40, -273, 300, 1000, 40000, 65535, 2000000000, 3000000000, 4000000000,
                -2000000000, 16777217, 1099511627781, 9000000000000000000, -9000000000000000000,
                9007199254740993, lo, lo + 1, hi, hi - 1]
        vals = []
        for c in cand:
            if lo <= c <= hi and c not in vals:
                vals.append(c)
        return [v & ((1 << bits) - 1) for v in vals]
    nums = [0.0, 1.5, -1.5, 25.1, 98.6, 37.0, -40.0, -273.15, 255.9, 65535.5, -0.5, 16777216.0, 1660.85,
            2147483520.0, 2147483648.0, -2147483648.0, -2147483904.0, 4294967296.0, 9.2e18,
            9223372036854775808.0, -9223372036854775808.0, 1e19, 3e38, 3.5e38, -3e38, 1e300]
    if t == 8:
        out = [f32bits(x) for x in nums]
        out += [0x80000000, 0x7FC00000, 0xFFC00000, 0x7FC12345, 0x7F800001, 0x7F800000, 0xFF800000,
                0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x00000001, 0x80000001]
    else:
        out = [f64bits(x) for x in nums]
        out += [0x8000000000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000012345,
                0x7FF0000000000001, 0x7FF0000000000000, 0xFFF0000000000000, 0x7FEFFFFFFFFFFFFF,
                0xFFEFFFFFFFFFFFFF, 0x0010000000000000, 0x0000000000000001, 0x41DFFFFFFFE00000,
                f64bits(2147483647.5), f64bits(-2147483648.5), f64bits(4294967295.9), f64bits(2.0 ** 53 + 2)]
    return out


def main():
    lines = []
    for s in TYPES:
        src_bits = source_values(s)
        lines.append("V %d %s" % (s, " ".join("%x" % b for b in src_bits)))
        src = [from_bits(b, s) for b in src_bits]
        for d in TYPES:
            same = [to_bits(element(v, s, d), d) if not (s == d) else b for v, b in zip(src, src_bits)]
            lines.append("R %d %d -1 %s" % (s, d, " ".join("%x" % b for b in same)))
            for f in FORMULAS:
                out = [to_bits(formula_element(v, s, d, f), d) for v in src]
                lines.append("R %d %d %d %s" % (s, d, f, " ".join("%x" % b for b in out)))
    sys.stdout.write("\n".join(lines) + "\n")


main()
