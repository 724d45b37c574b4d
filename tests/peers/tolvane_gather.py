# Frames of the Tolvane converter written apart: every input element becomes a table
# index by the lookup-table rule (the element as float32, clamped to 0..65535, halves away
# from zero, NaN to 0), numpy gathers the preset's table value and status byte there, and
# the value goes into the output type by the element casts of gathercast_table.py. A
# float32 or float64 input that is not finite adds the invalid bit (0x20) to its status:
# the entry it indexes holds nothing computed from it.
#
# Argument: a file holding the float32 tables of presets 0 and 2, then their status
# tables (65,536 entries each). Preset 2 stands in for every other preset byte.
# Output, one line per (input, output) type pair, elements as little-endian hex:
#   "<in> <out> <inputs> <presets> <values, preset 0> <statuses> <values, per pixel> <statuses>"
import math
import sys

import numpy as np

from gathercast_table import INTS, cast, int_to_f32, sources, to_bytes

N = 65536
PRESET_BYTES = [0, 1, 2, 3, 7, 8, 200, 255]


def index(v, t):
    f = int_to_f32(v) if t in INTS else np.float32(v)
    if math.isnan(f):
        return 0
    d = float(f)
    if d < 0:
        return 0
    if d > N - 1:
        return N - 1
    return math.floor(d + 0.5)


def main():
    np.seterr(all="ignore")
    raw = np.fromfile(sys.argv[1], dtype=np.uint8)
    values = raw[: 2 * 4 * N].view(np.float32).reshape(2, N)
    statuses = raw[2 * 4 * N:].reshape(2, N)
    for s in range(10):
        xs = sources(s)
        ks = np.array([index(x, s) for x in xs])
        presets = [PRESET_BYTES[k % len(PRESET_BYTES)] for k in range(len(xs))]
        rows = np.array([0 if p == 0 else 1 for p in presets])
        plain, plain_status = np.take(values[0], ks), np.take(statuses[0], ks)
        mixed, mixed_status = values[rows, ks], statuses[rows, ks]
        # The element as stored: 1e300 is an infinity in a float32 frame.
        stored = [np.float32(x) if s == 8 else x for x in xs]
        bad = np.array([0x20 if s in (8, 9) and not math.isfinite(float(x)) else 0 for x in stored], dtype=np.uint8)
        plain_status, mixed_status = plain_status | bad, mixed_status | bad
        for d in range(10):
            print(s, d, to_bytes(xs, s).hex(), bytes(presets).hex(),
                  to_bytes([cast(v, 8, d) for v in plain], d).hex(), plain_status.tobytes().hex(),
                  to_bytes([cast(v, 8, d) for v in mixed], d).hex(), mixed_status.tobytes().hex())


main()
