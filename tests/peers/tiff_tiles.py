"""Tiled TIFF pictures written by tifffile, and the RGB24 picture each holds.

Usage: tiff_tiles.py DIR

Writes into DIR one 37 x 21 picture (a page and a half of tiles across, two and a bit
down, so that the tiles at the right and bottom edges hang over the page) for every case
of the table: 8 or 16 bits, RGB or grey, with no alpha, an unassociated or an associated
one, the samples of a pixel together or in a plane each, tiles of 16 x 16, 32 x 32 and
48 x 16, uncompressed or deflated; three-page files of some of them; and pages stored from
each corner, transposed and not (the Orientation tag). Prints one line per file: its
name and, as hex, tifffile's array of every page made an RGB24 picture:
16-bit RGB samples reduced to 8 bits (v / 257, rounded) and 16-bit grey to its high
byte (as libtiff's RGBA interface reduces them), grey copied to all three channels, RGB
premultiplied by an unassociated alpha (rounded), any other alpha dropped.
"""

import itertools
import os
import sys

import numpy as np
import tifffile

HEIGHT, WIDTH = 37, 21


def picture(seed, dtype, channels):
    rng = np.random.default_rng(seed)
    top = 256 if dtype == "uint8" else 65536
    a = rng.integers(0, top, size=(HEIGHT, WIDTH, channels), dtype=np.int64).astype(dtype)
    a.flat[:8] = [0, top - 1, top // 2, 1, top - 2, 127, 128, 129][:8]
    return a


def rgb24(page, alpha):
    v = page.astype(np.int64)
    grey = v.shape[2] in (1, 2)
    if page.dtype == np.uint16:
        v = v >> 8 if grey else (v + 128) // 257
    colour = np.repeat(v[..., :1], 3, axis=2) if grey else v[..., :3]
    if alpha == "unassalpha" and not grey:
        colour = (colour * v[..., -1:] + 127) // 255
    return colour.astype(np.uint8)


def main():
    out = sys.argv[1]
    seed = 0
    for dtype, kind, alpha, planar, tile, compression in itertools.product(
            ("uint8", "uint16"), ("rgb", "grey"), ("none", "unassalpha", "assocalpha"), ("separate", "contig"),
            ((16, 16), (32, 32), (16, 48)), (None, "zlib")):
        channels = (3 if kind == "rgb" else 1) + (alpha != "none")
        if channels == 1 and planar == "separate":
            continue  # one sample a pixel: its one plane is the contiguous layout
        seed += 1
        for pages in (1, 3) if (tile == (16, 16) and compression is None) else (1,):
            name = "-".join([dtype, kind, alpha, planar, "%dx%d" % tile, compression or "none", str(pages)]) + ".tif"
            data = np.stack([picture(seed + 1000 * p, dtype, channels) for p in range(pages)])
            written = np.moveaxis(data, 3, 1) if planar == "separate" else data
            if channels == 1:
                written = written[..., 0]
            path = os.path.join(out, name)
            tifffile.imwrite(path, written if pages > 1 else written[0],
                             photometric="rgb" if kind == "rgb" else "minisblack", planarconfig=planar if channels > 1 else None,
                             tile=tile,
                             compression=compression, extrasamples=[alpha] if alpha != "none" else None)
            with tifffile.TiffFile(path) as t:
                read = [p.asarray() for p in t.pages]
            if planar == "separate":
                read = [np.moveaxis(p, 0, 2) for p in read]
            read = [p if p.ndim == 3 else p[..., None] for p in read]
            assert all(np.array_equal(r, d) for r, d in zip(read, data)), name
            print(name, b"".join(rgb24(p, alpha).tobytes() for p in read).hex())
    # Pages stored from another corner come back turned to the top left, as libtiff's RGBA
    # interface turns them (a transposed orientation as its untransposed one).
    flips = {2: (False, True), 3: (True, True), 4: (True, False), 5: (False, False), 6: (False, True),
             7: (True, True), 8: (True, False)}
    for orientation, (rows, columns) in flips.items():
        for planar in ("separate", "contig"):
            name = "uint8-rgb-none-%s-16x16-none-1-orientation%d.tif" % (planar, orientation)
            data = picture(orientation, "uint8", 3)
            tifffile.imwrite(os.path.join(out, name), np.moveaxis(data, 2, 0) if planar == "separate" else data,
                             photometric="rgb", planarconfig=planar, tile=(16, 16),
                             extratags=[(274, "H", 1, orientation, False)])
            turned = data[::-1] if rows else data
            turned = turned[:, ::-1] if columns else turned
            print(name, turned.tobytes().hex())


main()
