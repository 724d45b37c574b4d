# Random abatement cases and their expected results, computed with numpy's float32
# arithmetic from the kernels' rules, independently of the C++ code.
#
# Usage: abate_cases.py <output file> <cases>
# Each case, little-endian: kind (u8: 0 16-bit, 1 float), mode (u32), clamp (u8), lower
# and upper clamp bound (f64), count (u32), active flags (8 u8), order (8 u8), low limits
# (8 u16), high limits (8 u16), table flags (8 u8: 1 gain, 2 offset, 4 bad-pixel map);
# then per preset 0 to 7 its frame, gain, offset and map as present; then the expected
# merged frame and preset map.
import struct
import sys
import warnings

import numpy as np

np.seterr(all="ignore")
warnings.simplefilter("ignore")
F = np.float32


def trunc_i32(v):
    """x86 truncation into int32: NaN and out of range give INT32_MIN."""
    if np.isnan(v) or not (-2147483648.0 <= float(v) < 2147483648.0):
        return -2147483648
    return int(np.trunc(v))


def store16(v):
    return trunc_i32(v) & 0xFFFF


def round_away(v):
    t = F(np.trunc(v))
    if v >= 0 and F(v - t) >= F(0.5):
        return F(t + F(1))
    if v < 0 and F(t - v) >= F(0.5):
        return F(t - F(1))
    return t


def clamp(v, lo, hi):
    return lo if lo > v else (hi if hi < v else v)


def clamp_round(v, lo, hi):
    if lo > v:
        return lo
    if v > hi:
        return hi
    return round_away(v)


def corrected16(s, g, o, c, lo, hi):
    fs = F(s)
    if g is not None and o is not None:
        return store16(clamp_round(F(F(fs * g) + F(o)), lo, hi) if c else F(round_away(F(fs * g)) + F(o)))
    if g is not None:
        return store16(clamp_round(F(fs * g), lo, hi) if c else round_away(F(fs * g)))
    if o is not None:
        total = int(s) + int(o)
        return store16(clamp(F(total), lo, hi)) if c else total & 0xFFFF
    return store16(clamp(fs, lo, hi)) if c else int(s)


def corrected_f(s, g, o, c, lo, hi):
    v = F(s)
    if g is not None:
        v = F(v * g)
    if o is not None:
        v = F(v + F(o))
    return clamp(v, lo, hi) if c else v


def one_case(rng):
    kind = int(rng.integers(0, 2))
    mode = int(rng.choice([0, 0, 1, 1, 2, 0xFFFFFFFF]))
    do_clamp = bool(rng.integers(0, 2))
    lo, hi = [(0.0, 16383.0), (-100.5, 20000.25), (1000.0, 1000.0), (50.0, 60000.0)][int(rng.integers(0, 4))]
    count = int(rng.integers(1, 48))
    active = [int(rng.random() < 0.6) for _ in range(8)]
    order = list(rng.permutation(8))
    for k in range(8):
        if rng.random() < 0.1:
            order[k] = int(rng.choice([8, 9, 200, 255]))
    order = [int(x) for x in order]
    low = [int(rng.integers(0, 6000)) for _ in range(8)]
    high = [int(rng.integers(4000, 65536)) for _ in range(8)]
    flags = [int(rng.integers(0, 8)) for _ in range(8)]
    frames, gains, offsets, maps = [], [], [], []
    for p in range(8):
        if kind == 0:
            f = rng.integers(0, 65536, count).astype(np.uint16)
            near = rng.random(count) < 0.5
            f[near] = np.clip(rng.normal(high[p], 3000, near.sum()), 0, 65535).astype(np.uint16)
        else:
            f = rng.normal(8000, 6000, count).astype(np.float32)
            f[rng.random(count) < 0.05] = np.nan
            f[rng.random(count) < 0.03] = np.inf
            halves = rng.random(count) < 0.2
            f[halves] = np.round(f[halves]) + np.float32(0.5)
        frames.append(f)
        g = rng.choice([0.5, 1.5, 2.0, 0.75, -0.5], count).astype(np.float32) if flags[p] & 1 else None
        if g is not None:
            g = np.where(rng.random(count) < 0.5, g, rng.uniform(0.2, 3.0, count).astype(np.float32)).astype(np.float32)
        o = rng.integers(-3000, 3001, count).astype(np.int16) if flags[p] & 2 else None
        if o is not None:
            o[rng.random(count) < 0.1] = np.int16(-32768)
            o[rng.random(count) < 0.1] = np.int16(32767)
        m = rng.integers(0, count, count).astype(np.uint32) if flags[p] & 4 else None
        gains.append(g)
        offsets.append(o)
        maps.append(m)

    cands = [p for p in order if p < 8 and active[p]]
    if not cands:
        return b"", False
    flo, fhi = F(lo), F(hi)
    merged = np.zeros(count, dtype=np.uint16 if kind == 0 else np.float32)
    pmap = np.zeros(count, dtype=np.uint8)
    for j in range(count):
        positions = range(len(cands)) if mode == 0 else range(len(cands) - 1, -1, -1)
        value, chosen = None, None
        for i in positions:
            p = cands[i]
            q = int(maps[p][j]) if maps[p] is not None else j
            g = gains[p][q] if gains[p] is not None else None
            o = offsets[p][q] if offsets[p] is not None else None
            if kind == 0:
                value = corrected16(frames[p][q], g, o, do_clamp, flo, fhi)
                ok = value <= high[p] if mode == 0 else value >= low[p]
            else:
                value = corrected_f(frames[p][q], g, o, do_clamp, flo, fhi)
                ok = not (value > F(high[p])) if mode == 0 else not (value < F(low[p]))
            chosen = p
            if ok:
                break
        merged[j] = value
        pmap[j] = chosen

    out = struct.pack("<BIBddI", kind, mode, int(do_clamp), lo, hi, count)
    out += bytes(active) + bytes(order) + struct.pack("<8H", *low) + struct.pack("<8H", *high) + bytes(flags)
    for p in range(8):
        out += frames[p].tobytes()
        for t in (gains[p], offsets[p], maps[p]):
            if t is not None:
                out += t.tobytes()
    return out + merged.tobytes() + pmap.tobytes(), True


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(20261217)
    with open(path, "wb") as f:
        made = 0
        while made < n:
            data, usable = one_case(rng)
            if usable:
                f.write(data)
                made += 1


main()
