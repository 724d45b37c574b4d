"""TIFF pages whose directory does not list every strip or tile the page needs, or lists
one that passes the end of the file.

Usage: tiff_damaged_chunks.py DIR

tifffile writes, uncompressed, 8-bit RGB pages (the samples of a pixel together or in a
plane each) and 16-bit grey pages, in strips of 4 rows and in tiles of 16 x 16, two pages
a file; then each file is damaged in its second page or in both: "drop" lists one strip
or tile fewer (offsets and byte counts alike), "zero" gives the last one the offset 0,
"past" moves the last one so that it ends a byte past the end of the file. Prints one
line a file: its name, the kind of its pages ("rgb" or "grey"), the page damaged first,
and the kind, number and count of the strip or tile the reader is to refuse, with its
byte count and offset for "past" (0 0 otherwise); the undamaged files with "-" for the
page.
"""

import os
import struct
import sys

import numpy as np
import tifffile

HEIGHT, WIDTH = 21, 40
TYPES = {3: "H", 4: "I"}


def entries(b, ifd):
    (n,) = struct.unpack_from("<H", b, ifd)
    for k in range(n):
        at = ifd + 2 + 12 * k
        tag, kind, count, value = struct.unpack_from("<HHII", b, at)
        yield at, tag, kind, count, value


def ifds(b):
    (ifd,) = struct.unpack_from("<I", b, 4)
    while ifd:
        yield ifd
        (n,) = struct.unpack_from("<H", b, ifd)
        (ifd,) = struct.unpack_from("<I", b, ifd + 2 + 12 * n)


def values(b, kind, count, value):
    size = struct.calcsize(TYPES[kind])
    if size * count <= 4:
        return list(struct.unpack_from("<%d%s" % (count, TYPES[kind]), struct.pack("<I", value)))
    return list(struct.unpack_from("<%d%s" % (count, TYPES[kind]), b, value))


def damage(b, ifd, how, tiled):
    offsets_tag, counts_tag = (324, 325) if tiled else (273, 279)
    found = {tag: (at, kind, count, value) for at, tag, kind, count, value in entries(b, ifd)}
    o_at, o_kind, o_count, o_value = found[offsets_tag]
    c_at, c_kind, c_count, c_value = found[counts_tag]
    # Enough of them that one fewer still lies outside the entry.
    assert o_count == c_count and o_count >= 4
    offsets = values(b, o_kind, o_count, o_value)
    counts = values(b, c_kind, c_count, c_value)
    last = o_count - 1
    if how == "drop":
        struct.pack_into("<I", b, o_at + 4, o_count - 1)
        struct.pack_into("<I", b, c_at + 4, c_count - 1)
        return last, o_count, 0, 0
    at = 0 if how == "zero" else len(b) - counts[last] + 1
    struct.pack_into("<" + TYPES[o_kind], b, o_value + struct.calcsize(TYPES[o_kind]) * last, at)
    return last, o_count, (counts[last] if how == "past" else 0), (at if how == "past" else 0)


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(7)
    for kind, planar in (("rgb", "contig"), ("rgb", "separate"), ("grey", None)):
        for layout in ("strips", "tiles"):
            if kind == "rgb":
                pages = rng.integers(0, 256, size=(2, HEIGHT, WIDTH, 3), dtype=np.uint8)
                data = np.moveaxis(pages, 3, 1) if planar == "separate" else pages
                options = dict(photometric="rgb", planarconfig=planar)
            else:
                data = rng.integers(0, 65536, size=(2, HEIGHT, WIDTH), dtype=np.uint16)
                options = dict(photometric="minisblack")
            if layout == "tiles":
                options["tile"] = (16, 16)
            else:
                options["rowsperstrip"] = 4
            base = "-".join(x for x in (kind, planar, layout) if x)
            good = os.path.join(out, base + ".tif")
            with tifffile.TiffWriter(good) as w:
                for page in data:  # a directory a page, each listing its own strips or tiles
                    w.write(page, **options)
            print(base + ".tif", kind, "-", "-", 0, 0, 0, 0)
            for how in ("drop", "zero", "past"):
                for pages_damaged in ((1,), (0, 1)):
                    b = bytearray(open(good, "rb").read())
                    found = [damage(b, list(ifds(b))[p], how, layout == "tiles") for p in pages_damaged]
                    name = "%s-%s-%s.tif" % (base, how, "".join(str(p) for p in pages_damaged))
                    open(os.path.join(out, name), "wb").write(b)
                    last, count, size, at = found[0]
                    print(name, kind, pages_damaged[0], "tile" if layout == "tiles" else "strip", last, count, size, at)


main()
