# Expected results of the in-place temperature-scale change, computed with numpy's
# float64 and float32 arithmetic, independently of the C++ code.
#
# Usage: tempscale_inplace.py <output file> <count>
# Writes, for each element type 0 to 9 in order, <count> source elements followed by the
# converted elements of each of the twelve scale pairs (from * 4 + to: 1 2 3 4 6 7 8 9 11
# 12 13 14), all as little-endian element bytes.
import sys
import warnings

import numpy as np

from scalerules import FORMULAS

np.seterr(all="ignore")
warnings.simplefilter("ignore")

TYPES = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64, np.float32, np.float64]
TWO31 = 2.0 ** 31
TWO63 = 2.0 ** 63


def sources(t, n, rng):
    """Random bits, plausible temperatures, thirds of them, and values near the edges of
    the type and of the truncation intermediates, in equal shares."""
    width = np.dtype(t).itemsize
    raw = rng.integers(0, 256, n * width, dtype=np.uint8).view(t).copy()
    temps = rng.uniform(-600.0, 6000.0, n)
    thirds = np.round(temps) / 3.0
    edges = np.array([0.0, -0.0, TWO31, -TWO31, TWO31 - 1, TWO63, -TWO63, 2.0 ** 64, 2.0 ** 32, 1.19e9, 5e18,
                      3.4e38, 1e300, 255.9, 65535.9, -273.15, 491.67])
    near = rng.choice(edges, n) * (1.0 + rng.integers(-3, 4, n) * 2.0 ** -50) + rng.integers(-600, 600, n)
    part = rng.integers(0, 4, n)
    if np.issubdtype(t, np.integer):
        info = np.iinfo(t)
        lo, hi = float(info.min), float(info.max)
        fit = lambda v: np.clip(np.trunc(v), lo, hi).astype(np.float64)
        vals = raw.copy()
        vals[part == 1] = fit(temps[part == 1]).astype(t)
        vals[part == 2] = fit(thirds[part == 2] * 7).astype(t)
        # Near the top and bottom of the type.
        k = part == 3
        top = rng.integers(0, 2, n)[k]
        off = rng.integers(0, 1000, k.sum()).astype(np.uint64)
        near_int = np.where(top == 1, np.array(info.max, dtype=t) - off.astype(t), np.array(info.min, dtype=t) + off.astype(t))
        vals[k] = near_int
        return vals
    vals = raw.copy()
    vals[part == 1] = temps[part == 1].astype(t)
    vals[part == 2] = thirds[part == 2].astype(t)
    vals[part == 3] = near[part == 3].astype(t)
    return vals


def trunc_via(y, bits):
    """Truncation toward zero into a signed intermediate; NaN and out of range give its minimum."""
    lim = 2.0 ** (bits - 1)
    inside = (y >= -lim) & (y < lim) if bits == 64 else (y > -lim - 1.0) & (y < lim)
    return np.where(inside, np.trunc(np.where(inside, y, 0.0)), -lim).astype(np.int64)


def write_back(y, t):
    if t == np.float32:
        return y.astype(np.float32)
    if t == np.float64:
        return y
    if t == np.uint64:
        low = trunc_via(y, 64).view(np.uint64)
        high = (y >= TWO63) & (y < 2.0 * TWO63)
        rest = trunc_via(np.where(high, y - TWO63, 0.0), 64).view(np.uint64) + np.uint64(1 << 63)
        return np.where(high, rest, low)
    if t in (np.uint32, np.int64):
        return trunc_via(y, 64).astype(t)
    return trunc_via(y, 32).astype(t)


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(20261215)
    with open(path, "wb") as out:
        for t in TYPES:
            src = sources(t, n, rng)
            out.write(src.tobytes())
            x = src.astype(np.float64)
            for f in sorted(FORMULAS):
                out.write(np.ascontiguousarray(write_back(FORMULAS[f](x), t), dtype=t).tobytes())


if __name__ == "__main__":
    main()
