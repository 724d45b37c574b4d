# Pixel-centre masks by scikit-image, one per line of the file of the first argument:
#   polygon W H x0 y0 x1 y1 ...      skimage.draw.polygon
#   ellipse W H cx cy a b theta      skimage.draw.ellipse, semi-axis a along the direction
#                                    theta (radians, from +x toward +y, y pointing down)
# Pixel (x, y) has its centre at (x + 0.5, y + 0.5); scikit-image tests integer points,
# so every shape is moved by half a pixel up and left. Each answer is a line of W x H
# characters 0 or 1, row by row.
import math
import sys

import numpy as np
from skimage.draw import ellipse, polygon

for line in open(sys.argv[1]):
    words = line.split()
    kind, width, height = words[0], int(words[1]), int(words[2])
    numbers = [float(w) for w in words[3:]]
    mask = np.zeros((height, width), dtype=np.uint8)
    if kind == 'polygon':
        xs = np.array(numbers[0::2]) - 0.5
        ys = np.array(numbers[1::2]) - 0.5
        rr, cc = polygon(ys, xs, shape=mask.shape)
    else:
        cx, cy, a, b, theta = numbers
        # skimage's first radius lies along (sin r, cos r) in (row, column): r = pi/2 - theta.
        rr, cc = ellipse(cy - 0.5, cx - 0.5, a, b, shape=mask.shape, rotation=math.pi / 2 - theta)
    mask[rr, cc] = 1
    print(''.join('1' if v else '0' for v in mask.ravel()))
