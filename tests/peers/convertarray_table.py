# For every (source, destination) pair of ConvertArray's element types: the source values
# and numpy's results, one "source destination source-hex result-hex" line each. Floating
# point sources go to integers through the int32 or int64 intermediate, truncating toward
# zero, then keep the low bits; only values that fit the intermediate are here.
import numpy as np
np.seterr(all='ignore')
types = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.float32, np.float64]
rng = np.random.default_rng(20261215)
def source(t):
    if np.issubdtype(t, np.integer):
        info = np.iinfo(t)
        special = [info.min, info.min + 1, -129, -128, -1, 0, 1, 2, 44, 127, 128, 255, 256, 300,
                   32767, 32768, 65535, 65536, 16777217, 2**31 - 1, 2**31, 2**32 - 1, 2**53 + 1,
                   info.max - 1, info.max]
        vals = [v for v in special if info.min <= v <= info.max]
        vals += list(rng.integers(info.min, info.max, 48, endpoint=True))
        return np.array(vals, dtype=t)
    special = [0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.9, -2.9, 127.99, 128.0, 255.5, 256.0, -129.7,
               40000.0, 65535.9, 65536.0, -32769.0, 16777217.0, 1e9, -1e9, 2147483520.0,
               2147483647.9, -2147483648.0, -2147483648.9, -2147483904.0, 3e9, -3e9, 5e9,
               4294967295.0, 4294967296.5, 1e18, -9.2e18, 9007199254740993.0, 1e-40, 1e-310,
               3.4e38, 1e39, -1e300]
    vals = np.array(special + list(rng.uniform(-1e6, 1e6, 24)) + list(rng.uniform(-5e9, 5e9, 24)))
    return vals.astype(t)
for si, st in enumerate(types):
    base = source(st)
    for di, dt in enumerate(types):
        src = base
        if np.issubdtype(st, np.floating) and np.issubdtype(dt, np.integer):
            inter = np.int64 if dt in (np.uint32, np.int64) else np.int32
            lim = float(2 ** (63 if inter is np.int64 else 31))
            src = base[(np.trunc(base.astype(np.float64)) >= -lim) & (np.trunc(base.astype(np.float64)) < lim)]
            exp = src.astype(inter).astype(dt)
        else:
            exp = src.astype(dt)
        print(si, di, src.tobytes().hex(), exp.tobytes().hex())
