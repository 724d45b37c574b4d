# Bayer demosaicing in numpy, and OpenCV's bilinear conversion of the same mosaic.
# Argument: a file of cases, one a line: the raw frame (a file of width x height
# samples, uint8 or uint16 little-endian), width, height, the tile ("GRBG" or "RGGB"),
# the sample width in bytes, and the method: "interpolate" (every neighbour inside the
# frame, divided by their number, truncated), "blocks" (one colour per complete 2 x 2
# tile) or "stretch" (blocks of 16-bit samples spread to bytes over the frame's range).
# Prints per case the model's RGB pixels as hexadecimal, then OpenCV's for
# interpolation and the model's again otherwise.
import sys

import cv2
import numpy as np

R, G, B = 0, 1, 2


def colour_at(y, x):
    table = np.array(colours)
    return table[y & 1, x & 1]


def interpolate():
    padded = np.pad(raw, 1)
    inside = np.pad(np.ones_like(raw), 1)

    def near(offsets):
        total = np.zeros_like(raw)
        count = np.zeros_like(raw)
        for dy, dx in offsets:
            total += padded[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]
            count += inside[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]
        return total, count

    hs, hn = near(((0, -1), (0, 1)))
    vs, vn = near(((-1, 0), (1, 0)))
    ds, dn = near(((-1, -1), (-1, 1), (1, -1), (1, 1)))
    own = colour_at(ys, xs)
    out = np.zeros((h, w, 3), np.int64)
    for c in (R, G, B):
        out[..., c] = np.where(own == c, raw, out[..., c])
    green = own == G
    row_colour = colour_at(ys, xs ^ 1)
    column_colour = colour_at(ys ^ 1, xs)
    for c in (R, B):
        on_row = green & (row_colour == c)
        on_column = green & (column_colour == c)
        out[..., c] = np.where(on_row, hs // np.maximum(hn, 1), out[..., c])
        out[..., c] = np.where(on_column, vs // np.maximum(vn, 1), out[..., c])
        other = (~green) & (own == 2 - c)
        out[..., c] = np.where(other, ds // np.maximum(dn, 1), out[..., c])
    out[..., G] = np.where(~green, (hs + vs) // np.maximum(hn + vn, 1), out[..., G])
    return out


def blocks(values):
    out = np.zeros((h, w, 3), np.int64)
    for i in range(h // 2):
        for j in range(w // 2):
            t = raw[2 * i:2 * i + 2, 2 * j:2 * j + 2]
            if tile == 'RGGB':
                r, b, g1, g2 = t[0, 0], t[1, 1], t[0, 1], t[1, 0]
            else:
                r, b, g1, g2 = t[0, 1], t[1, 0], t[0, 0], t[1, 1]
            gm = (g1 + g2) >> 1
            for dy in (0, 1):
                for dx in (0, 1):
                    g = gm
                    if tile == 'RGGB' and colours[dy][dx] == G:
                        g = t[dy, dx]
                    out[2 * i + dy, 2 * j + dx] = [values(r), values(g), values(b)]
    return out


def stretch():
    lo, hi = raw.min(), raw.max()
    if hi == lo:
        return blocks(lambda v: 0)
    def byte(v):
        t = (float(v) - float(lo)) * 255.0 / float(hi - lo)
        return 0 if not t > 0 else 255 if t >= 255 else int(t)

    return blocks(byte)


def run(path, width, height, tile_, size_, method):
    global raw, w, h, tile, colours, ys, xs, size
    w, h, size, tile = int(width), int(height), int(size_), tile_
    dtype = np.uint8 if size == 1 else np.dtype('<u2')
    raw = np.frombuffer(open(path, 'rb').read(), dtype)[: w * h].reshape(h, w).astype(np.int64)
    colours = {'GRBG': ((G, R), (B, G)), 'RGGB': ((R, G), (G, B))}[tile]
    ys, xs = np.mgrid[0:h, 0:w]
    out_type = np.uint8 if size == 1 or method == 'stretch' else np.dtype('<u2')
    if method == 'interpolate':
        print(interpolate().astype(out_type).tobytes().hex())
        # OpenCV names a pattern by the second row's second and third samples.
        code = {'RGGB': cv2.COLOR_BayerBG2RGB, 'GRBG': cv2.COLOR_BayerGB2RGB}[tile]
        mosaic = raw.astype(np.uint8 if size == 1 else np.uint16)
        print(cv2.cvtColor(mosaic, code).astype(out_type).tobytes().hex())
        return
    model = (blocks(lambda v: v) if method == 'blocks' else stretch()).astype(out_type).tobytes().hex()
    print(model)
    print(model)


# A line a case: the mosaic's path, which may hold spaces, then five fields.
for line in open(sys.argv[1], encoding='utf-8'):
    if line.strip():
        run(*line.rstrip('\n').rsplit(' ', 5))
