# CRC-32 of the RGB bytes of every (Y, U, V): YUY2 pixel pairs (y, u, 255 - y, v) for
# k = 0 ... 2^24 - 1 with y = k >> 16, u = (k >> 8) & 255, v = k & 255, each pair two RGB
# pixels, by the integer BT.601 rule in numpy. Prints the CRC in hexadecimal.
import zlib

import numpy as np

crc = 0
k = np.arange(65536, dtype=np.int32)
for y in range(256):
    u, v = (k >> 8) & 255, k & 255
    d, e = u - 128, v - 128
    out = np.empty((65536, 2, 3), np.int32)
    for i, luma in enumerate((np.full(65536, y), 255 - np.full(65536, y))):
        c = 298 * (luma - 16) + 128
        out[:, i, 0] = (c + 409 * e) >> 8
        out[:, i, 1] = (c - 100 * d - 208 * e) >> 8
        out[:, i, 2] = (c + 516 * d) >> 8
    crc = zlib.crc32(np.clip(out, 0, 255).astype(np.uint8).tobytes(), crc)
print(f'{crc:08x}')
