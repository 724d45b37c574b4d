#!/usr/bin/python3
"""Statistics of pixel sets with numpy, for the statistics test.

usage: stats.py CASES.json

Each case names raw files of native little-endian elements and bytes written by the test:
  {"form": "image", "dtype": "uint16", "width": W, "height": H,
   "values": path, "mask": path or null, "maskStride": S, "status": path or null}
  {"form": "span", "dtype": "float32", "width": W, "height": H, "values": path,
   "status": path, "indices": path, "view": path or null}
and must hold at least two valid pixels. One line per case, words name=value: doubles as
the 16 hex digits of their bits, integers in decimal. The sums are the ordered sums
(add.accumulate runs in order); "npvar" is numpy's own population variance for scale.
"""

import json
import sys

import numpy as np

EXCLUDED = 0x18


def bits(v):
    return '%016x' % np.float64(v).view(np.uint64)


def moments(v):
    v = v.astype(np.float64)
    n = len(v)
    total = np.add.accumulate(v)[-1]
    squares = np.add.accumulate(v * v)[-1]
    mean = total / np.float64(n)
    var = squares / np.float64(n) - mean * mean
    var = max(var, np.float64(0))
    return {'numPixels': n, 'sum': bits(total), 'mean': bits(mean), 'variance': bits(var),
            'standardDeviation': bits(np.sqrt(var)), 'npvar': bits(np.var(v))}


def key(v):
    """Values compared as doubles (Int64 after rounding)."""
    return v.astype(np.float64)


def extremes(prefix, values, at, width, status=None):
    """The first minimum and maximum; at maps each value to (index field, raster index)."""
    k = key(values)
    out = {}
    for name, pick in (('min', np.argmin), ('max', np.argmax)):
        i = int(pick(k))
        index, raster = at(i)
        field = prefix + name.capitalize() if prefix else name
        out[field + 'Value'] = bits(k[i])
        out[field + 'Index'] = index
        out[field + 'Position.x'] = raster % width
        out[field + 'Position.y'] = raster // width
        if status is not None:
            out[name + 'Status'] = int(status[i])
    return out


def centre(out, tl, br):
    cx = np.float32(tl[0] + br[0]) * np.float32(0.5)
    cy = np.float32(tl[1] + br[1]) * np.float32(0.5)
    out['centerPosition.x'] = bits(cx)
    out['centerPosition.y'] = bits(cy)
    return cx, cy


def centre_value(out, image, status, cx, cy, dtype):
    h, w = image.shape
    clamp = lambda f, last: min(max(int(f), 0), last)
    x0, x1 = clamp(np.floor(cx), w - 1), clamp(np.ceil(cx), w - 1)
    y0, y1 = clamp(np.floor(cy), h - 1), clamp(np.ceil(cy), h - 1)
    if x0 == x1 and y0 == y1:
        points, scale = [(x0, y0)], 1.0
    elif x0 == x1:
        points, scale = [(x0, y0), (x0, y1)], 0.5
    else:
        points, scale = [(x0, y0), (x0, y1), (x1, y0), (x1, y1)], 0.25
    if np.issubdtype(dtype, np.floating):
        total = image[points[0][1], points[0][0]]
        for x, y in points[1:]:
            total = dtype.type(total + image[y, x])
        value = np.float64(total)
    else:
        value = np.float64(float(sum(int(image[y, x]) for x, y in points)))
    out['centerValue'] = bits(value * np.float64(scale) if len(points) > 1 else value)
    flags = 0
    if status is not None:
        for x, y in points:
            flags |= int(status[y, x])
    out['centerStatus'] = flags


def box(out, tl, br, width):
    out['topLeft.x'], out['topLeft.y'] = tl
    out['bottomRight.x'], out['bottomRight.y'] = br
    out['topLeftIndex'] = (width * tl[1] + tl[0]) % 2**32
    out['bottomRightIndex'] = (width * br[1] + br[0]) % 2**32
    out['boxWidth'] = br[0] - tl[0] + 1
    out['boxHeight'] = br[1] - tl[1] + 1


def image_form(case, dtype):
    w, h = case['width'], case['height']
    image = np.fromfile(case['values'], dtype=dtype).reshape(h, w)
    considered = np.ones((h, w), dtype=bool)
    if case['mask']:
        stride = case['maskStride']
        considered = np.fromfile(case['mask'], dtype=np.uint8)[:h * stride].reshape(h, stride)[:, :w] != 0
    status = np.fromfile(case['status'], dtype=np.uint8).reshape(h, w) if case['status'] else None
    valid = considered if status is None else considered & ((status & EXCLUDED) == 0)
    flat_valid = np.flatnonzero(valid)
    flat_considered = np.flatnonzero(considered)
    values = image.ravel()
    assert len(flat_valid) >= 2
    out = moments(values[flat_valid])
    at = lambda i: (int(flat_valid[i]), int(flat_valid[i]))
    out.update(extremes('', values[flat_valid], at, w, None if status is None else status.ravel()[flat_valid]))
    if status is None:
        out.update({'all' + k[0].upper() + k[1:]: v for k, v in extremes('', values[flat_valid], at, w).items()})
        out['statusFlags'] = 0
        out['minStatus'] = out['maxStatus'] = 0
    else:
        at_all = lambda i: (int(flat_considered[i]), int(flat_considered[i]))
        out.update(extremes('all', values[flat_considered], at_all, w))
        out['statusFlags'] = int(np.bitwise_or.reduce(status.ravel()[flat_valid]))
    if case['mask']:
        ys, xs = np.nonzero(considered)
        tl, br = (int(xs.min()), int(ys.min())), (int(xs.max()), int(ys.max()))
    else:
        tl, br = (0, 0), (w - 1, h - 1)
    box(out, tl, br, w)
    cx, cy = centre(out, tl, br)
    centre_value(out, image, status, cx, cy, np.dtype(dtype))
    return out


def span_form(case, dtype):
    w = case['width']
    values = np.fromfile(case['values'], dtype=dtype)
    status = np.fromfile(case['status'], dtype=np.uint8)
    indices = np.fromfile(case['indices'], dtype=np.uint32).astype(np.int64)
    n = len(indices)
    values, status = values[:n], status[:n]
    valid = np.ones(n, dtype=bool)
    if case['view']:
        view = np.fromfile(case['view'], dtype=np.uint8)
        valid = (view[indices] & EXCLUDED) == 0
    samples = np.flatnonzero(valid)
    assert len(samples) >= 2
    out = moments(values[samples])
    at = lambda i: (int(samples[i]), int(indices[samples[i]]))
    out.update(extremes('', values[samples], at, w, status[samples]))
    if case['view']:
        out.update(extremes('all', values, lambda i: (i, int(indices[i])), w))
    else:
        out.update({'all' + k[0].upper() + k[1:]: v for k, v in extremes('', values[samples], at, w).items()
                    if 'Status' not in k})
    out['statusFlags'] = int(np.bitwise_or.reduce(status[samples]))
    xs, ys = indices % w, indices // w
    tl, br = (int(xs.min()), int(ys.min())), (int(xs.max()), int(ys.max()))
    box(out, tl, br, w)
    centre(out, tl, br)
    return out


def main():
    for case in json.load(open(sys.argv[1])):
        dtype = np.dtype(case['dtype']).newbyteorder('<')
        out = image_form(case, dtype) if case['form'] == 'image' else span_form(case, dtype)
        print(' '.join('%s=%s' % item for item in sorted(out.items())))


if __name__ == '__main__':
    main()
