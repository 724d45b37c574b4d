# The lookup-table rules written apart: numpy narrows doubles to float32, the index is
# the float clamped to [lo, hi] and otherwise floor(x + 0.5) in exact arithmetic (NaN
# gives 0), and a table value goes into each output type by the element casts of
# gathercast_table.py.
#
# Output lines, elements as little-endian bytes in hex:
#   "index <input type 8 or 9> <lo> <hi> <inputs> <indices as uint32>"
#   "store <output type> <table values as float32> <outputs>"
import math
import random

import numpy as np

from gathercast_table import cast, to_bytes

BOUNDS = [(0, 65535), (3, 20), (100, 40), (10, 20), (7, 7), (0, 16383)]


def index(f, lo, hi):
    if math.isnan(f):
        return 0
    d = float(f)
    if lo > d:
        return lo
    if d > hi:
        return hi
    return math.floor(d + 0.5)


def inputs(rng):
    xs = [math.nan, -math.nan, math.inf, -math.inf, -0.0, 0.0, 1e300, -1e300, 1e-310, 2.49999999, 40000.4999999,
          40000.49, 65535.7, 65535.5, 65534.5, 0.49999997, 12.5, 12.49, 20.5, 6.5, 7.5, 16383.5, 16382.5]
    for _ in range(400):
        k = rng.randrange(0, 70000)
        xs.append(k + 0.5 + rng.choice([0.0, 2.0 ** -30, -2.0 ** -30, 2.0 ** -20, -2.0 ** -20, 1e-9, -1e-9,
                                        2.0 ** -40, -2.0 ** -40]))
        xs.append(rng.uniform(-100.0, 70000.0))
    return xs


def table_values(rng):
    vs = [300.7, -129.0, -1.0, -1.5, 256.0, 65536.0, 70000.5, 5e9, 3e9, 1e19, -0.5, math.nan, math.inf, -math.inf,
          -0.0, 2.0 ** 32, 1.5 * 2.0 ** 63, 2.0 ** 64, -2.0 ** 63, 2.0 ** 31, 0.75, 12345.678]
    vs = [np.float32(v) for v in vs]
    for _ in range(200):
        vs.append(np.float32(rng.uniform(-2.0 ** rng.randrange(1, 66), 2.0 ** rng.randrange(1, 66))))
    # Any bit pattern but the signalling NaNs, which widen to double as quiet ones.
    while len(vs) < 256:
        v = np.array([rng.getrandbits(32)], dtype=np.uint32).view(np.float32)[0]
        if not (math.isnan(v) and not (int(np.array([v]).view(np.uint32)[0]) >> 22) & 1):
            vs.append(v)
    return vs[:256]


def main():
    rng = random.Random(36)
    np.seterr(all="ignore")
    xs = inputs(rng)
    for lo, hi in BOUNDS:
        for t in (8, 9):
            values = [np.float32(x) for x in xs] if t == 8 else xs
            ks = [index(np.float32(x), lo, hi) for x in xs]
            print("index", t, lo, hi, to_bytes(values, t).hex(), to_bytes(ks, 5).hex())
    vs = table_values(rng)
    for d in range(10):
        print("store", d, to_bytes(vs, 8).hex(), to_bytes([cast(v, 8, d) for v in vs], d).hex())


if __name__ == "__main__":
    main()
