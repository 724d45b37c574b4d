#!/usr/bin/python3
"""The display scaler's step from a float frame to 16 bits, written with numpy.

usage: displayscaler.py COUNT IN OUT CASE...

IN holds COUNT native float32 pixels for each case, one frame after the other. Each CASE is KIND:LO:HI, KIND one of counts, radiance
and decimal (temperature and object signal), LO and HI doubles in float.hex form. OUT
receives for each case, in order: the gain and the offset (float32 each) and one uint16
a pixel. Single-precision steps are done in numpy float32, which rounds each operation
as C does.
"""

import sys

import numpy as np


def gain(kind, lo, hi):
    if kind == "counts" or hi == lo:
        return np.float32(1)
    with np.errstate(over="ignore", divide="ignore", invalid="ignore"):
        r = np.float32(65534.0 / (hi - lo))
    if not np.isfinite(r):
        return np.float32(1)
    if kind == "radiance":
        return r
    if not r > 0:
        return np.float32(1)
    p = int(np.floor(np.log10(r)))
    if p < 0:
        p += 1
    return np.float32(1) if p == 0 else np.float32(10.0 ** p)


def clamp16(t):
    t = np.where(np.isnan(t), np.float32(0), t)
    t = np.clip(t, 0, 65535)
    return np.trunc(t).astype(np.uint16)


def main():
    count = int(sys.argv[1])
    frames = np.fromfile(sys.argv[2], dtype=np.float32)
    out = bytearray()
    for k, case in enumerate(sys.argv[4:]):
        pixels = frames[k * count:(k + 1) * count]
        kind, lo, hi = case.split(":")
        lo, hi = float.fromhex(lo), float.fromhex(hi)
        g = gain(kind, lo, hi)
        with np.errstate(over="ignore", invalid="ignore"):
            o = np.floor(np.float32(float(g) * lo))
            t = g * pixels - o
        out += np.float32(g).tobytes() + np.float32(o).tobytes() + clamp16(t).tobytes()
    with open(sys.argv[3], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
