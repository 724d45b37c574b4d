# Packed 4:2:2 bytes (argv[1], a file; width argv[2]) to RGB, one line of hexadecimal
# each: the integer BT.601 studio-range rule in numpy for YUY2 and for UYVY, then
# OpenCV's cvtColor for the same two orders.
import sys

import cv2
import numpy as np

data = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8)
width = int(sys.argv[2])
groups = data.reshape(-1, 4).astype(np.int32)


def model(y0, u, y1, v):
    d, e = u - 128, v - 128
    out = np.empty((len(groups), 2, 3), np.int32)
    for i, y in enumerate((y0, y1)):
        c = 298 * (y - 16) + 128
        out[:, i, 0] = (c + 409 * e) >> 8
        out[:, i, 1] = (c - 100 * d - 208 * e) >> 8
        out[:, i, 2] = (c + 516 * d) >> 8
    return np.clip(out, 0, 255).astype(np.uint8).tobytes()


g = groups.T
print(model(g[0], g[1], g[2], g[3]).hex())
print(model(g[1], g[0], g[3], g[2]).hex())
image = data.reshape(-1, width, 2)
print(cv2.cvtColor(image, cv2.COLOR_YUV2RGB_YUY2).tobytes().hex())
print(cv2.cvtColor(image, cv2.COLOR_YUV2RGB_UYVY).tobytes().hex())
