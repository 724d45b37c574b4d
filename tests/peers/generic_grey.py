# The grey frames of a 16-bit stream as a camera grabber delivers them: rows of
# left + width + right little-endian samples, the image from row top and column left on,
# each sample shifted within 32 bits (left for a positive shift, right for a negative one,
# by the shift's magnitude modulo 32), then kept to its low adBits bits (0 to 16).
# Arguments: folder, then per case a name and width height left top right shift adBits.
# Reads <folder>/<name>.in, writes <folder>/<name>.out.
import os
import sys

import numpy as np

folder = sys.argv[1]
args = sys.argv[2:]
for at in range(0, len(args), 8):
    name = args[at]
    w, h, left, top, right, shift, bits = (int(a) for a in args[at + 1:at + 8])
    rows = np.fromfile(os.path.join(folder, name + '.in'), '<u2').reshape(-1, left + w + right)
    image = rows[top:top + h, left:left + w].astype(np.uint64)
    magnitude = abs(shift) % 32
    image = (image << magnitude) if shift >= 0 else (image >> magnitude)
    mask = 0xFFFF >> (16 - min(max(bits, 0), 16))
    (image & mask).astype('<u2').tofile(os.path.join(folder, name + '.out'))
