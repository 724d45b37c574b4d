# The element casts of every ordered pair of the ten numeric element types, written from
# the rules with Python's integers and math.trunc (numpy only rounds into float32), for
# the gather-and-cast table walk.
#
# Output, one line per pair: "<src> <dst> <source elements hex> <cast elements hex>",
# elements as little-endian bytes; every source type has the same number of values.
import math

import numpy as np

from scalerules import trunc, wrap

np.seterr(all="ignore")

# code: (bits, signed) for the integers; 8 and 9 are float32 and float64.
INTS = {0: (8, True), 1: (8, False), 2: (16, True), 3: (16, False), 4: (32, True), 5: (32, False), 6: (64, True),
        7: (64, False)}
COUNT = 40


def int_to_f32(n):
    # Nearest float32, ties to even, from the exact integer (float(n) is correctly rounded
    # to double, which could round a second time).
    m = abs(n)
    if m < 1 << 24:
        return np.float32(n)
    e = m.bit_length() - 24
    q, r = divmod(m, 1 << e)
    half = 1 << (e - 1)
    if r > half or (r == half and q & 1):
        q += 1
    return np.float32(math.ldexp(q, e) * (-1 if n < 0 else 1))


def cast(v, s, d):
    if s in INTS and d in INTS:
        return wrap(v, *INTS[d])
    if s in INTS:
        return int_to_f32(v) if d == 8 else float(v)
    x = float(v)
    if d == 8:
        return np.float32(x) if s == 9 else v
    if d == 9:
        return x
    if d == 7:
        if math.isnan(x) or x < 2.0 ** 63:
            return wrap(trunc(x, 64), 64, False)
        if x < 2.0 ** 64:
            return (1 << 63) + math.trunc(x - 2.0 ** 63)
        return 1 << 63
    bits, signed = INTS[d]
    inter = 64 if d in (5, 6) else 32
    return wrap(trunc(x, inter), bits, signed)


def to_bytes(values, t):
    if t in INTS:
        bits, _ = INTS[t]
        return b"".join((v & ((1 << bits) - 1)).to_bytes(bits // 8, "little") for v in values)
    return np.array(values, dtype=np.float32 if t == 8 else np.float64).tobytes()


def sources(t):
    if t in INTS:
        bits, signed = INTS[t]
        lo = -(1 << (bits - 1)) if signed else 0
        hi = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
        cand = [0, 1, -1, 2, 44, 127, 128, 255, 256, 300, -129, 32767, 32768, 65535, 65536, 70000, 16777217,
                2 ** 31 - 1, 2 ** 31, 2 ** 32 - 1, 2 ** 53 + 1, 2 ** 63 - 1, 2 ** 64 - 1, lo, lo + 1, hi - 1, hi]
        vals = [c for c in dict.fromkeys(cand) if lo <= c <= hi]
        vals += [lo + (hi - lo) * k // 17 for k in range(1, 18)]
        return vals[:COUNT] + [0] * (COUNT - len(vals[:COUNT]))
    nums = [0.0, -0.0, 3.9, -3.9, -0.9, 0.5, -1.0, -1.5, 300.7, 65535.9, 65536.0, 70000.0, 16777217.0, 3.0e9,
            5.0e9, -3.0e9, 2147483647.5, -2147483648.5, 4294967295.9, 9.2e18, 2.0 ** 63, 1.5 * 2.0 ** 63,
            1.8446744073709550e19, 2.0 ** 64, 1.0e20, -2.0 ** 63, -1.0e19, 3.5e38, 1e300, -1e300, 1e-310,
            math.inf, -math.inf, math.nan, -math.nan, 127.5, -128.5, 32767.9, 255.9, 1e9]
    return nums[:COUNT]


def main():
    for s in range(10):
        src = sources(s)
        if s == 8:
            src = [np.float32(x) for x in src]
        for d in range(10):
            out = [cast(v if s in INTS else (v if s == 9 else v), s, d) for v in src]
            print(s, d, to_bytes(src, s).hex(), to_bytes(out, d).hex())


if __name__ == "__main__":
    main()
