# Isotherm masks as numpy computes them. Arguments: groups of seven, a numpy type name, the
# width, height and row stride (bytes) of an image, the lower and upper limits as the 16
# hex digits of their double bits, and the file of the image's bytes (the rows at stride
# apart). For each group it prints the width x height mask bytes in hex, then the same
# inverted on a second line: 1 where min <= value <= max as doubles.
import struct
import sys

import numpy as np

args = sys.argv[1:]
for at in range(0, len(args), 7):
    name, width, height, stride, lo, hi, path = args[at:at + 7]
    width, height, stride = int(width), int(height), int(stride)
    lo, hi = (struct.unpack('<d', bytes.fromhex(v)[::-1])[0] for v in (lo, hi))
    dtype = np.dtype(name).newbyteorder('<')
    data = np.fromfile(path, dtype=np.uint8)
    per_row = stride // dtype.itemsize
    rows = np.frombuffer(data[:height * per_row * dtype.itemsize].tobytes(), dtype=dtype).reshape(height, per_row)
    values = rows[:, :width].astype(np.float64)
    with np.errstate(invalid='ignore'):
        inside = (lo <= values) & (values <= hi)
    print(inside.astype(np.uint8).tobytes().hex())
    print((~inside).astype(np.uint8).tobytes().hex())
