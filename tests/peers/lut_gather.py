# Frames through one lookup table, written apart: each input element picks its entry by
# the lookup-table index rule of lut_cases.py (integers clamped to lo..hi, floats
# rounded), and the entry goes into each output type by the element casts of
# gathercast_table.py.
#
# Arguments: the table (float32 values, little-endian), lo, hi, then one file of input
# elements per input type 0 to 9. Output, one line per input type: the indices as
# uint32, then for each output type 0 to 9 the output elements, all in hex.
import sys

import numpy as np

from gathercast_table import INTS, cast, to_bytes
from lut_cases import index

np.seterr(all="ignore")
table = np.frombuffer(open(sys.argv[1], "rb").read(), "<f4")
lo, hi = int(sys.argv[2]), int(sys.argv[3])
for t, path in enumerate(sys.argv[4:14]):
    raw = open(path, "rb").read()
    if t in INTS:
        bits, signed = INTS[t]
        size = bits // 8
        xs = [int.from_bytes(raw[i:i + size], "little", signed=signed) for i in range(0, len(raw), size)]
        ks = [min(max(x, lo), hi) for x in xs]
    else:
        xs = np.frombuffer(raw, "<f4" if t == 8 else "<f8")
        ks = [index(x, lo, hi) for x in xs]
    outs = [to_bytes([cast(table[k], 8, d) for k in ks], d).hex() for d in range(10)]
    print(to_bytes(ks, 5).hex(), " ".join(outs))
