# Gain, offset and bad-pixel correction in numpy, for every (destination, source) pair of
# the nine element types, each loop variant (clamp, map, gain, offset) and the per-pixel
# set form. Random sources, gains, offsets and maps with NaN, infinities and values beyond
# every range; the arithmetic is numpy's float32 and float64, the float-to-integer
# conversions are written out here (truncation through int32 or int64, the intermediate's
# most negative value for NaN and out of range, then the low bits).
#
# Output lines, all numbers decimal, all arrays hex of little-endian bytes:
#   P d s n nsrc src gain offset map        starts a pair (types as EDataType codes)
#   C k lo hi result                        single-set form, k = clamp 8 | map 4 | gain 2 | offset 1
#   Q clamp lo hi sets g0 o0 m0 g1 m1 o2 result
#                                           per-pixel set form: set 0 has all three tables,
#                                           set 1 gain and map, set 2 offset, set 3 none
# lo and hi are the 16 hex digits of the bounds' double bits.
import math
import struct

import numpy as np

np.seterr(all='ignore')
TYPES = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.float32, np.float64]
CODES = [0, 1, 2, 3, 4, 5, 6, 8, 9]
I64MIN, I64MAX = -2 ** 63, 2 ** 63 - 1
N, NSRC = 67, 80
rng = np.random.default_rng(20240607)


def bits(x):
    return struct.pack('>d', x).hex()


def source(t):
    if np.issubdtype(t, np.integer):
        info = np.iinfo(t)
        special = [info.min, info.max, 0, 1, -1, 3, -3, 5, 100, 300, 16383, 16384, 16777217, 2 ** 31 - 1,
                   3000000000, 4294967167, 4294967295, 2 ** 53 + 1, I64MAX - 3]
        vals = [v for v in special if info.min <= v <= info.max]
        vals += list(rng.integers(info.min, info.max, NSRC - len(vals), endpoint=True))
    else:
        # One NaN pattern: a product of two NaNs may give either operand's bits.
        special = [math.nan, math.inf, -math.inf, 0.0, -0.0, 2.9, -2.9, 300.7, 1e10, 40000.0, -2.5, 3e9, -3e9,
                   2147483520.0, -1.5, 5e9, 1e20, 16777217.0, 10.0, 1e-40, 3.4e38, 1e300, -9.3e18]
        vals = special + list(rng.uniform(-70000, 70000, 30)) + list(rng.uniform(-6e9, 6e9, NSRC - 30 - len(special)))
    out = np.array(vals).astype(t) if not np.issubdtype(t, np.integer) else np.array(vals, dtype=t)
    return rng.permutation(out)


def gains():
    special = [math.nan, math.inf, -math.inf, 0.0, -1.0, 1.0, 1.0001, 0.975, 1.5, 2.5, 1e-3, 1e10, -0.5]
    g = np.array(special + list(rng.uniform(0.5, 2.0, NSRC - len(special))), dtype=np.float32)
    return rng.permutation(g)


def offsets():
    o = np.concatenate([[-32768, 32767, 0, -1, 1], rng.integers(-32768, 32767, NSRC - 5, endpoint=True)])
    return rng.permutation(o.astype(np.int16))


def trunc(v, inter):
    v = v.astype(np.float64)
    if inter is np.int32:
        ok = (v > -2147483649.0) & (v < 2147483648.0)
    else:
        ok = (v >= -9223372036854775808.0) & (v < 9223372036854775808.0)
    out = np.where(ok, v, 0.0).astype(inter)
    out[~ok] = np.iinfo(inter).min
    return out


def store(v, d):
    if np.issubdtype(v.dtype, np.integer) or np.issubdtype(d, np.floating):
        return v.astype(d)
    return trunc(v, np.int64 if d in (np.uint32, np.int64) else np.int32).astype(d)


def int_bound(x, nan_value):
    if math.isnan(x):
        return nan_value
    if x <= -9223372036854775808.0:
        return I64MIN
    if x >= 9223372036854775808.0:
        return I64MAX
    return math.trunc(x)


def correct(x, g, o, s, d, clamp, lo, hi):
    """Values of one pixel run; g and o are arrays or None, all read at the source positions."""
    if g is not None:
        w = np.float64 if s is np.float64 else np.float32
        v = x.astype(w) * g.astype(w)
        if o is not None:
            v = v + o.astype(w)
    elif np.issubdtype(s, np.integer):
        v = x.astype(np.int64)
        if o is not None:
            o64 = o.astype(np.int64)
            total = v + o64
            if clamp and s is np.int64:
                total = np.where((o64 > 0) & (total < v), I64MAX, total)
                total = np.where((o64 < 0) & (total > v), I64MIN, total)
            v = total
    else:
        v = x + o.astype(s) if o is not None else x
    if clamp:
        if np.float64 in (s, d):
            c = np.float64
        elif np.float32 in (s, d) or g is not None:
            c = np.float32
        else:
            c = np.int64
        if c is np.int64:
            lo_c, hi_c = np.int64(int_bound(lo, I64MIN)), np.int64(int_bound(hi, I64MAX))
        else:
            lo_c, hi_c = c(lo), c(hi)
        v = v.astype(c)
        v = np.where(hi_c < v, hi_c, np.where(v < lo_c, lo_c, v)).astype(c)
    return store(v, d)


BOUNDS = [(0.0, 16383.0), (-3.7, 12.2), (50.0, -10.0), (math.nan, 100.0), (-100.0, math.nan), (-math.inf, math.inf),
          (-1e30, 1e30), (1e19, 1e30), (-2147483648.0, 2147483647.0), (0.0, 4294967295.0), (-128.0, 127.0),
          (-1e300, 1e300), (16777217.0, 3e9), (math.nan, math.nan), (-9.3e18, 9.3e18)]
bound_at = 0

for si, s in enumerate(TYPES):
    for di, d in enumerate(TYPES):
        src, g, o = source(s), gains(), offsets()
        m = rng.integers(0, NSRC, N, dtype=np.uint32)
        print('P', CODES[di], CODES[si], N, NSRC, src.tobytes().hex(), g.tobytes().hex(), o.tobytes().hex(),
              m.tobytes().hex())
        for k in range(16):
            clamp, use_map, use_gain, use_off = k & 8, k & 4, k & 2, k & 1
            pos = m if use_map else np.arange(N)
            for lo, hi in (BOUNDS[(bound_at + i) % len(BOUNDS)] for i in range(3)) if clamp else [(0.0, 0.0)]:
                r = correct(src[pos], g[pos] if use_gain else None, o[pos] if use_off else None, s, d, clamp, lo, hi)
                print('C', k, bits(lo), bits(hi), r.tobytes().hex())
            if clamp:
                bound_at += 1
        tables = [(gains(), offsets(), rng.integers(0, NSRC, N, dtype=np.uint32)), (gains(), None, None),
                  (None, offsets(), None)]
        m1 = rng.integers(0, NSRC, N, dtype=np.uint32)
        sets = rng.integers(0, 4, N, dtype=np.uint8)
        for clamp in (0, 1):
            lo, hi = BOUNDS[bound_at % len(BOUNDS)] if clamp else (0.0, 0.0)
            bound_at += clamp
            out = []
            for i in range(N):
                h = sets[i]
                tg = tables[h][0] if h < 2 else None
                to = tables[0][1] if h == 0 else tables[2][1] if h == 2 else None
                p = tables[0][2][i] if h == 0 else m1[i] if h == 1 else i
                out.append(correct(src[p:p + 1], None if tg is None else tg[p:p + 1], None if to is None else to[p:p + 1],
                                   s, d, clamp, lo, hi))
            print('Q', clamp, bits(lo), bits(hi), sets.tobytes().hex(), tables[0][0].tobytes().hex(),
                  tables[0][1].tobytes().hex(), tables[0][2].tobytes().hex(), tables[1][0].tobytes().hex(),
                  m1.tobytes().hex(), tables[2][1].tobytes().hex(), np.concatenate(out).tobytes().hex())
