"""Gain and offset correction in numpy, from the rules of the legacy images: usage
gainoffset.py FILE. Each line of FILE is one case,
    TYPE LOWER UPPER DATA GAINS OFFSETS
with TYPE a numpy type name and the rest the little-endian bytes in hex (GAINS float32,
OFFSETS int16; "-" for none). Prints the corrected elements in hex, a line a case.

Integers: element, gain and offset meet in float32, the sum is widened to float64,
rounded half away from zero within +-1e18, then limited: at or below LOWER (or NaN)
LOWER, at or above UPPER UPPER, else truncated. float32 stays float32, float64 widens
gain and offset; both are limited the same way and keep NaN."""

import sys

import numpy as np


def correct(kind, lower, upper, data, gains, offsets):
    dt = np.dtype(kind)
    d = np.frombuffer(bytes.fromhex(data), dt)
    lo = np.frombuffer(bytes.fromhex(lower), dt)[0]
    hi = np.frombuffer(bytes.fromhex(upper), dt)[0]
    g = None if gains == "-" else np.frombuffer(bytes.fromhex(gains), np.float32)
    o = None if offsets == "-" else np.frombuffer(bytes.fromhex(offsets), np.int16)
    with np.errstate(all="ignore"):
        if dt.kind in "iu":
            f = d.astype(np.float32)
            if g is not None:
                f = f * g
            if o is not None:
                f = f + o.astype(np.float32)
            v = f.astype(np.float64)
            rounded = np.trunc(np.where(v >= 0, v + 0.5, v - 0.5))
            v = np.where((v > -1e18) & (v < 1e18), rounded, v)
            low = ~(v > float(lo))
            high = ~low & (v >= float(hi))
            mid = ~low & ~high
            out = np.empty_like(d)
            out[low] = lo
            out[high] = hi
            out[mid] = v[mid].astype(dt)
            return out
        wide = dt.type
        v = d.copy()
        if g is not None:
            v = v * g.astype(wide)
        if o is not None:
            v = v + o.astype(wide)
        return np.where(v <= lo, lo, np.where(v >= hi, hi, v)).astype(dt)


with open(sys.argv[1]) as cases:
    for line in cases:
        print(correct(*line.split()).tobytes().hex())
