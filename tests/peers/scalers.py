#!/usr/bin/python3
"""The scaling steps of the display scaler written with numpy, for the scaler test.

usage: scalers.py MODE WIDTH HEIGHT IN OUT [PARAMETERS...]

IN holds WIDTH x HEIGHT native uint16 values, rows packed. OUT receives:
  linear  TAIL LOWER UPPER FIXED  the colour map (65536 uint8) and the scale (257 uint16)
  plateau PLATEAU LOWER UPPER     the colour map and the scale
  smooth  RADIUS THRESHOLD        the smoothed image (uint16)
  clahe                           OpenCV's CLAHE over 8 x 8 tiles without clipping (uint16)
Single-precision steps are done in numpy float32, which rounds each operation as C does.
"""

import sys

import numpy as np

VALUES = 65536


def clamped_histogram(img, lower, upper):
    v = np.where(img < lower, lower, np.where(img > upper, upper, img))
    return np.bincount(v.ravel().astype(np.int64), minlength=VALUES).astype(np.int64)


def index_of(product):
    product = np.where(np.isnan(product), np.float32(0), product)
    return np.clip(np.trunc(product), 0, 255).astype(np.uint8)


def linear(img, tail, lower, upper, fixed):
    d, e = lower, upper
    if not fixed:
        hist = clamped_histogram(img, lower, upper)
        d, e = 0, VALUES - 1
        if tail:
            up = np.cumsum(hist[:VALUES - 1])
            hit = np.nonzero(up >= tail)[0]
            d = int(hit[0]) + 1 if len(hit) else 0
            down = np.cumsum(hist[VALUES - 1:0:-1])
            hit = np.nonzero(down >= tail)[0]
            e = (VALUES - 1 - int(hit[0])) - 1 if len(hit) else VALUES - 1
        if d < VALUES - 1:
            nz = np.nonzero(hist[d:VALUES - 1])[0]
            if len(nz):
                d += int(nz[0])
        if e > 0:
            nz = np.nonzero(hist[1:e + 1])[0]
            if len(nz):
                e = 1 + int(nz[-1])
    span = e - d
    cmap = np.zeros(VALUES, np.uint8)
    if span > 0:
        f = np.float32(256) / np.float32(span)
        j = np.arange(d, VALUES)
        cmap[d:] = index_of((j - d).astype(np.float32) * f)
    step = np.float32(span) * np.float32(1.0 / 256)
    scale = np.zeros(257, np.uint16)
    i = np.arange(1, 256).astype(np.float32)
    scale[1:256] = np.trunc(np.clip(i * step + np.float32(d), 0, 65535)).astype(np.uint16)
    scale[0], scale[256] = d, e
    return cmap.tobytes() + scale.tobytes()


def plateau(img, limit, lower, upper):
    hist = clamped_histogram(img, lower, upper)
    lo, hi = lower, upper
    nz = np.nonzero(hist[:VALUES - 1])[0]
    if len(nz) and nz[0] > lo:
        lo = int(nz[0])
    nz = np.nonzero(hist[1:])[0]
    if len(nz) and nz[-1] + 1 < hi:
        hi = int(nz[-1]) + 1
    cum = np.concatenate(([0], np.cumsum(np.minimum(hist, limit)))).astype(np.uint32)
    with np.errstate(divide='ignore', invalid='ignore'):
        f = np.float32(256) / np.float32(cum[VALUES])
        cmap = index_of(cum[:VALUES].astype(np.float32) * f)
    scale = np.zeros(257, np.int64)
    marked = np.zeros(257, bool)
    scale[0], scale[256] = lo, hi
    marked[0] = marked[256] = True
    # The last value of each index below 255 marks the entry after that index.
    for m in np.unique(cmap):
        if m != 255:
            scale[m + 1] = np.nonzero(cmap == m)[0][-1]
            marked[m + 1] = True
    for i in range(1, 256):
        if not marked[i]:
            scale[i] = scale[i - 1]
    return cmap.tobytes() + scale.astype(np.uint16).tobytes()


def window_mean(values, reference, radius, threshold, axis):
    n = values.shape[axis]
    total = np.zeros(values.shape, np.int64)
    count = np.zeros(values.shape, np.int64)
    for k in range(-radius, radius + 1):
        shifted = np.roll(values, -k, axis=axis)
        pos = np.arange(n) + k
        inside = (pos >= 0) & (pos < n)
        inside = inside[:, None] if axis == 0 else inside[None, :]
        near = inside & (np.abs(shifted - reference) < threshold)
        total += np.where(near, shifted, 0)
        count += near
    return np.where(count > 0, total // np.maximum(count, 1), 0)


def smooth(img, radius, threshold):
    h, w = img.shape
    if w < 2 * radius + 1 or h < 2 * radius + 1:
        return img.astype(np.uint16).tobytes()
    s = img.astype(np.int64)
    rows = window_mean(s, s, radius, threshold, 1)
    return window_mean(rows, s, radius, threshold, 0).astype(np.uint16).tobytes()


def clahe(img):
    import cv2
    return cv2.createCLAHE(clipLimit=0, tileGridSize=(8, 8)).apply(img).astype(np.uint16).tobytes()


def main():
    mode, width, height, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    p = [int(a) for a in sys.argv[6:]]
    img = np.fromfile(src, dtype=np.uint16).reshape(height, width)
    if mode == 'linear':
        out = linear(img, p[0], p[1], p[2], p[3])
    elif mode == 'plateau':
        out = plateau(img, p[0], p[1], p[2])
    elif mode == 'smooth':
        out = smooth(img, p[0], p[1])
    elif mode == 'clahe':
        out = clahe(img)
    else:
        sys.exit('unknown mode ' + mode)
    with open(dst, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
