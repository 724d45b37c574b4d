# Expected results of the temperature converter's list and whole-buffer forms, from
# numpy's float64 and float32 arithmetic and the element casts written with Python's
# integers (the peers of the in-place scale change and of gather-and-cast).
#
# Usage: temperature_converter.py <output file> <count>
# Writes, for each source type 0 to 9 in order, <count> source elements, then for each
# scale pair (0: equal scales, then from * 4 + to: 1 2 3 4 6 7 8 9 11 12 13 14) and each
# destination type 0 to 9 in order, the list form's elements and the whole-buffer form's
# elements, all as little-endian element bytes.
import sys
import warnings

import numpy as np

from gathercast_table import cast, to_bytes
from scalerules import FORMULAS
from tempscale_inplace import TYPES, sources, write_back

np.seterr(all="ignore")
warnings.simplefilter("ignore")


def python_values(arr, t):
    """Elements as the cast rules take them: ints, np.float32 or float."""
    if t <= 7:
        return [int(v) for v in arr]
    if t == 8:
        return [np.float32(v) for v in arr]
    return [float(v) for v in arr]


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(20261216)
    with open(path, "wb") as out:
        for s, t in enumerate(TYPES):
            src = sources(t, n, rng)
            out.write(src.tobytes())
            x = src.astype(np.float64)
            for f in [0] + sorted(FORMULAS):
                y = src if f == 0 else write_back(FORMULAS[f](x), t)
                in_source = python_values(np.ascontiguousarray(y, dtype=t), s)
                for d in range(10):
                    listed = [cast(v, s, d) for v in in_source]
                    whole = listed
                    if f != 0 and s == 8 and d <= 3:
                        # The whole-buffer form truncates the double straight into an
                        # 8- or 16-bit destination, with no float rounding between.
                        whole = [cast(float(v), 9, d) for v in FORMULAS[f](x)]
                    out.write(to_bytes(listed, d))
                    out.write(to_bytes(whole, d))


main()
