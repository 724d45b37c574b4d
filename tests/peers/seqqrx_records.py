"""SEQ-QRX recordings with their records, and measurement blocks, laid out with Python's struct
apart from the library.

usage: seqqrx_records.py DIR   writes the recordings into DIR as <name>.seq and prints
                               "block <name> <hex>"   one measurement block alone
                               "value <name> <key> <number>"   what a reader must find

The records: basic data from basicdata_layout.py's random record with the fields a case
needs written into it (and swapped through the layout for a big-endian twin), correction
tables (version 2), the 64-byte field-of-view record and the 73-byte fusion
record (little-endian in either recording), the saved workspace as its record object's
payload (uint32 length, then the text), and the measurement block: a 12-byte header (order
word, first record, record-header size), then records of a 36-byte header (twelve 16-bit
words, emissivity, distance, one more 32-bit word), their data and a UTF-16 name. A block
written big-endian has its order word read as 256 little-endian; its polyline points stay
the little-endian int16 pairs at 4k that the camera's reader takes.
"""

import os
import random
import struct
import sys

import basicdata_layout
from seqqrx_layout import container

W, H = 64, 48


def basic(order, frame=0, seconds=1700000000, millis=250, zone=-120, marks=None, model=b"XQ-640 rev 2",
          rate=30):
    r = bytearray(basicdata_layout.le)
    struct.pack_into('<H2H', r, 0, 2, W, H)
    struct.pack_into('<5H', r, 10, 0, W - 1, 0, H - 1, 16)
    struct.pack_into('<HH', r, 22, 0, frame)
    struct.pack_into('<IIh', r, 900, seconds, millis, zone)
    struct.pack_into('<H', r, 960, 0 if marks is None else 1)
    struct.pack_into('<H', r, 964, marks or 0)
    struct.pack_into('<H', r, 1124, rate)
    struct.pack_into('<ff', r, 144, 423.25, 253.5)
    for at, width, text in ((212, 32, model), (244, 16, b"PN-77"), (260, 16, b"SN123456"),
                            (368, 32, b"Lens 25"), (400, 16, b"L-PN"), (416, 16, b"L-SN"),
                            (492, 32, b"Filter NB"), (524, 16, b"F-PN"), (540, 16, b"F-SN")):
        r[at:at + width] = text[:width].ljust(width, b"\0")
    return bytes(r) if order == '<' else basicdata_layout.swapped(bytes(r))


def fov(first=None, second=None):
    return struct.pack('<IdI2dI2dIQ', 0, 0.0, 1, *(first or (0.0, 0.0)), 1 if first else 0,
                       *(second or (0.0, 0.0)), 1 if second else 0, 0)


def fusion(mode=1, sub=7, blending=1, level=1000, span=300, pip=(5, 20, 6, 30), blend=0.5, hcf=2.25):
    f = bytearray(73)
    struct.pack_into('<f', f, 0, 1.0)
    struct.pack_into('<4h', f, 8, *pip)
    f[19] = blending
    struct.pack_into('<f', f, 24, blend)
    struct.pack_into('<II', f, 52, level, span)
    f[60], f[61] = mode, sub
    struct.pack_into('<f', f, 68, hcf)
    return bytes(f)


def record(order, kind, number, data, flags=0, emissivity=0.875, distance=3.5, header=36, tail=b""):
    """One measurement record without its link: (header bytes, data, name) to be chained."""
    name = ("M%d" % number).encode("utf-16-le")
    words = [0, 0, len(data) + len(tail), len(name), 0, kind, number, 0, 0, 0, 0, flags]
    h = struct.pack(order + '12H2fI', *words, emissivity, distance, 0)
    h = h[:header].ljust(header, b"\0")
    return [bytearray(h), data + tail, name]


def chain(order, records, header=36, first=12, links=None):
    """The block: its header, then the records one after the other, each linked to the next."""
    out = bytearray(struct.pack(order + '6H', 1, first, header, 0, 0, 0))
    out += bytes(first - len(out))
    starts = []
    for r in records:
        starts.append(len(out))
        out += r[0] + r[1] + r[2]
    for k, at in enumerate(starts):
        delta = (starts[k + 1] - at) if k + 1 < len(starts) else 0
        if links is not None and links[k] is not None:
            delta = links[k] & 0xFFFF
        struct.pack_into(order + 'H', out, at, delta)
    return bytes(out)


def shapes(order):
    s = lambda fmt, *v: struct.pack(order + fmt, *v)
    poly = lambda pts: (s('4H', len(pts), 8, 8, 0),
                        b"".join(struct.pack('<hh', x, y) for x, y in pts).ljust(8 * len(pts), b"\0"))
    line_data, line_points = poly([(1, 1), (20, 5), (30, 25), (-3, 40)])
    gon_data, gon_points = poly([(10, 10), (40, 10), (25, 35)])
    bad_data, bad_points = poly([(1, 1), (2, 2)])
    bad_data = s('4H', 2, 8, 4, 0)
    return [
        record(order, 1, 12, s('2h', 10, 20), flags=1, emissivity=0.5, distance=7.25),
        record(order, 2, 3, s('4h', 5, 6, 10, 4)),
        record(order, 3, 7, s('6h', 50, 40, 60, 40, 50, 45)),
        record(order, 4, 2, s('4h', 1, 2, 30, 40)),
        record(order, 6, 4, s('4H2f', 2, 0, 0, 1, 310.0, 300.0) + bytes(16)),
        record(order, 6, 5, s('4H2I', 1, 0, 0, 0, 2000, 1000) + bytes(16)),
        record(order, 6, 6, s('4H2I', 0, 0, 0, 0, 4000, 3000) + bytes(16)),
        record(order, 5, 9, s('2h', 1, 1)),                      # not a measurement type
        record(order, 6, 8, s('4H2I', 3, 0, 0, 0, 1, 1) + bytes(16)),  # no such isotherm kind
        record(order, 9, 10, line_data, tail=line_points),
        record(order, 10, 11, gon_data, tail=gon_points),
        record(order, 9, 13, bad_data, tail=bad_points),          # points of 4 bytes: skipped
    ]


def blocks():
    out = {}
    for order, tag in (('<', 'le'), ('>', 'be')):
        out["shapes_" + tag] = chain(order, shapes(order))
        # Headers of 20 bytes (no emissivity or distance) and of 40; a box of 2 data bytes.
        out["short_" + tag] = chain(order, [record(order, 2, 1, struct.pack(order + 'h', 9), header=20)], header=20)
        out["long_" + tag] = chain(order, [record(order, 1, 2, struct.pack(order + '2h', 3, 4), header=40)],
                                   header=40)
    spot = lambda n: record('<', 1, n, struct.pack('<2h', n, n))
    # A record whose link leads back before itself, and two that link to each other.
    out["selflink"] = chain('<', [spot(1)], links=[-6])
    out["loop"] = chain('<', [spot(1), spot(2)], links=[None, -(36 + 4 + 4)])
    # A link out of the block, and a first record beyond it.
    out["outside"] = chain('<', [spot(1)], links=[4000])
    out["first_outside"] = chain('<', [spot(1)])[:12].replace(b"\x0c\x00", b"\x00\x10", 1)
    # More records than a list takes.
    out["many"] = chain('<', [spot(n) for n in range(300)])
    # A polyline of 65,535 points in a block of a few bytes.
    out["huge_count"] = chain('<', [record('<', 9, 1, struct.pack('<4H', 65535, 8, 8, 0))])
    return out


def table(kind, seed, w=W, h=H):
    """A version-2 correction table file: 26 + 393 header bytes, then the table."""
    rng = random.Random(seed)
    n = w * h
    out = struct.pack('<BBHHH18s', 2, kind, w, h, 0, b"001:02:03:04.0005\0")
    out += struct.pack('<B2BHf128s128s128s', 3, 1, 1, 10, 0.5, b"", b"", b"")
    if kind == 0:
        return out + struct.pack('<%df' % n, *[rng.uniform(0.5, 1.5) for _ in range(n)])
    if kind == 1:
        return out + struct.pack('<%dh' % n, *[rng.randint(-500, 500) for _ in range(n)])
    return out + bytes(rng.choice([0, 0, 0, 1]) for _ in range(n)) + struct.pack('<%dI' % n, *range(n))


def workspace_payload(text):
    return struct.pack('<I', len(text)) + text


def pixels():
    return bytes(32 + 2 * W * H)


def recording(order, frames):
    """frames: lists of extra entries (type, subtype, version, bytes) and the basic-data arguments."""
    out = b""
    for k, (extra, args) in enumerate(frames):
        out += container(order, [(32, 0, 105, basic(order, k, **args)), (1, 2, 100, pixels())] + extra)
    return out


def write(folder):
    files = {}
    bl = blocks()
    for order, tag in (('<', 'le'), ('>', 'be')):
        first = [(3840, 0, 100, table(0, 1)), (3841, 0, 100, table(1, 2)), (3842, 0, 100, table(2, 3)),
                 (3845, 0, 100, fov((1.25, 1.5), (2.5, 3.0))), (42, 1, 101, fusion())]
        last = [(33, 0, 100, bl["shapes_" + tag]), (42, 1, 101, fusion(mode=0))]
        files["full_" + tag] = recording(order, [(first, {}), ([], {"marks": 0x11}), (last, {"marks": 0x20})])
        # One frame: first and last at once; time 0 in zone 60, a model of 32 characters,
        # only the gain table, only the camera's field of view.
        files["one_" + tag] = recording(order, [([(3840, 0, 100, table(0, 4)), (3845, 0, 100, fov(None, (4.0, 5.0))),
                                                  (42, 1, 101, fusion(mode=2)), (33, 0, 100, bl["shapes_" + tag])],
                                                 {"seconds": 0, "millis": 0, "zone": 60, "model": b"M" * 32})])
    # Neither a measurement block nor a fusion record; a field of view with both flags 0.
    files["bare"] = recording('<', [([(3845, 0, 100, fov())], {}), ([], {})])
    # A saved workspace in the last frame wins over its measurement block.
    saved = workspace_payload(b"<workspaceFileSettings saved=\"1\"/>")
    files["saved"] = recording('<', [([], {}), ([(33, 0, 100, bl["shapes_le"]), (3846, 0, 100, saved)], {})])
    # A saved workspace whose entry claims more than the container holds is not read.
    cut = recording('<', [([], {}), ([(3846, 0, 100, saved)], {})])
    files["saved_cut"] = cut[:-8]
    # A saved workspace held whole whose text claims more bytes than the entry holds.
    unloadable = struct.pack('<I', 4000) + b"<workspaceFileSettings saved=\"1\"/>"
    files["saved_unloadable"] = recording('<', [([], {}), ([(3846, 0, 100, unloadable)], {})])
    # A gain table of another width: the Correction object goes, the rest is read.
    files["bad_gain"] = recording('<', [([(3840, 0, 100, table(0, 5, w=W - 1)), (3841, 0, 100, table(1, 6)),
                                          (3845, 0, 100, fov((1.0, 2.0)))], {})])
    # The fusion record only in the first of two frames: the options are not written.
    files["fusion_first"] = recording('<', [([(42, 1, 101, fusion())], {}), ([], {})])
    # Fusion records of the mode table, and the level and span cases.
    for name, args in (("mode_1_0_2", dict(mode=1, sub=0, blending=2)), ("mode_1_0_1", dict(mode=1, sub=0)),
                       ("mode_1_0_0", dict(mode=1, sub=0, blending=0)), ("mode_3", dict(mode=3)),
                       ("mode_9", dict(mode=9)), ("mode_1_5", dict(mode=1, sub=5)),
                       ("span_3000", dict(level=1000, span=3000))):
        files["fusion_" + name] = recording('<', [([(42, 1, 101, fusion(**args))], {})])

    # Calibration documents the test left in DIR (one with a point, one of coefficients
    # alone, one with neither), as entry 3843 of the first container.
    for name in ("cal_points", "cal_coefficients", "cal_empty"):
        path = os.path.join(folder, name + ".rcal")
        if os.path.exists(path):
            with open(path, "rb") as f:
                files[name] = recording('<', [([(3843, 0, 100, f.read())], {}), ([], {})])

    for name, data in files.items():
        with open(os.path.join(folder, name + ".seq"), "wb") as f:
            f.write(data)
    for name, data in bl.items():
        print("block", name, data.hex())
    for name, kind, seed in (("gain", 0, 1), ("offset", 1, 2), ("badpixels", 2, 3)):
        t = table(kind, seed)
        at = 26 + 393
        v = {0: lambda: struct.unpack_from('<I', t, at)[0], 1: lambda: struct.unpack_from('<h', t, at)[0],
             2: lambda: sum(t[at:at + W * H])}[kind]()
        print("value full", name, v)


if __name__ == '__main__':
    write(sys.argv[1])
