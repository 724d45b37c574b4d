"""SEQ-OSP recordings written and read with Python's struct and numpy, apart from the library.

usage: seqosp_layout.py fixtures DIR   writes the fixture recordings into DIR and prints one
                                       line per expectation the test needs:
                                       "abate SET PRESET LOW HIGH" (numpy single precision)
       seqosp_layout.py read FILE      prints the container and, per frame, its header fields,
                                       its header row and a checksum of its pixels:
                                       "entry TYPE SUBTYPE VERSION ID SIZE COUNT"
                                       "frame N number NUMBER time TICKS rate RATE rows FIRST LAST
                                        cols FIRST LAST front F air A dewar D model TEXT"
                                       "row N HEX" (the header row, when firstRow is not 0)
                                       "pixels N SUM FIRST LAST" (sum of the values mod 2^32)
                                       "preset SUPERFRAMING INTTIME FOV1 FOV1VALID FOV2 FOV2VALID"

A frame: the 1100-byte header, a header row of width words when firstRow is not 0, then
width x height little-endian 16-bit pixels; pixel i of a frame with seed s is
(s * 131 + i * 7) & 0x3FFF. The container is big-endian: a 64-byte header, 32-byte slots
from 64, data from 320.
"""

import datetime
import os
import struct
import sys

import numpy as np

HEADER = 1100


def pixel(seed, i):
    return (seed * 131 + i * 7) & 0x3FFF


def header(w, h, number, first_row=1, cal=None, camera=b"", rate=30, ticks=0, temps=(300.0, 301.0, 302.0),
           columns=None):
    b = bytearray(HEADER)
    b[0:4] = b"QR2\0"
    struct.pack_into("<I", b, 4, 2)
    struct.pack_into("<HH", b, 8, 8, 9)
    struct.pack_into("<HHH", b, 36, 2, w, h)
    first_col, last_col = columns if columns else (0, w - 1)
    struct.pack_into("<HHHH", b, 46, first_col, last_col, first_row, first_row + h - 1)
    struct.pack_into("<H", b, 56, 14)
    struct.pack_into("<8f", b, 84, 0.92, 293.15, 290.0, 3.5, 0.4, 0.0, 293.15, 1.0)
    struct.pack_into("<Q", b, 132, 2)
    c = cal or {}
    struct.pack_into("<3f", b, 140, c.get("R", 500000.0), c.get("B", 1400.0), c.get("F", 1.0))
    struct.pack_into("<I", b, 248, 1)
    struct.pack_into("<5f", b, 252, 0.006569, 0.01262, -0.002276, -0.00667, 1.9)
    struct.pack_into("<4f", b, 296, c.get("max", 423.15), 393.15, 433.15, 7.5)
    struct.pack_into("<2f", b, 312, c.get("min", 253.15), 263.15)
    struct.pack_into("<2fh", b, 320, 8.5, 9.5, -7)
    b[332:364] = camera[:32].ljust(32, b"\0")
    b[364:370] = b"PN-123"
    b[380:386] = b"SN-777"
    b[438:443] = b"LENS1"
    b[472:477] = b"FILT1"
    struct.pack_into("<f", b, 554, 243.15)
    struct.pack_into("<5f", b, 558, 1.0, 0.5, 0.01, 300.0, 11.5)
    struct.pack_into("<hxxff", b, 618, 2, c.get("gain", 1.1), c.get("offset", 50.0))
    struct.pack_into("<I12f", b, 698, 1, *[0.5 + k for k in range(12)])
    struct.pack_into("<ff", b, 750, 1.0, 1.0)
    struct.pack_into("<QI", b, 878, ticks, number)
    struct.pack_into("<H", b, 892, rate)
    struct.pack_into("<3f4f", b, 906, *temps, 1.25, 2.25, 3.25, 4.25)
    return bytes(b)


def frame(w, h, number, seed, first_row=1, row=None, **kw):
    out = bytearray(header(w, h, number, first_row, **kw))
    if first_row:
        words = row if row is not None else [(k * 3 + 1) & 0xFF for k in range(min(w, 96))]
        out += struct.pack("<%dH" % w, *(list(words) + [0] * (w - len(words))))
    out += struct.pack("<%dH" % (w * h), *[pixel(seed, i) for i in range(w * h)])
    return bytes(out)


def source_info(superframing=0, int_time=1.0, fov1=(0.0, 0.0), fov1_valid=0, fov2=(0.0, 0.0), fov2_valid=0):
    return struct.pack("<IdI2dI2dI8x", superframing, int_time, 0, *fov1, fov1_valid, *fov2, fov2_valid)


def container(entries):
    """entries: (type, subtype, version, data bytes, elementSize or None, count or None, length or None)."""
    data = bytearray(320)
    slots = []
    for i, (t, st, v, blob, esize, count, length) in enumerate(entries):
        offset = len(data)
        data += blob
        size = esize if esize is not None else len(blob)
        slots.append(struct.pack(">HHIIIIIII", t, st, v, i + 1, offset, size, 0, 1 if count is None else count, 0))
        if length is not None:
            del data[offset + length:]
    head = bytearray(64)
    head[0:4] = b"KQE\0"
    head[4:20] = b"Tarvisk".ljust(16, b"\0")
    struct.pack_into(">IIII", head, 20, 100, 64, len(entries), len(entries) + 1)
    data[0:64] = head
    for i, s in enumerate(slots):
        data[64 + 32 * i:96 + 32 * i] = s
    return bytes(data)


def recording(w, h, frames, record=None, version=103, count=None, element_size=None, length=None, **kw):
    """frames: (number, seed) pairs."""
    blob = b"".join(frame(w, h, n, s, **kw) for n, s in frames)
    esize = element_size if element_size is not None else HEADER + (h + (1 if kw.get("first_row", 1) else 0)) * w * 2
    if element_size is not None:
        blob = b"".join(frame(w, h, n, s, **kw).ljust(esize, b"\0")[:esize] for n, s in frames)
    entries = []
    if record is not None:
        entries.append((3845, 0, 100, record, None, None, None))
    entries.append((5, 3, version, blob, esize, len(frames) if count is None else count, length))
    return container(entries)


def counts(cal, kelvin):
    f = np.float32
    r, b, ff = f(cal.get("R", 500000.0)), f(cal.get("B", 1400.0)), f(cal.get("F", 1.0))
    gain, offset = f(cal.get("gain", 1.1)), f(cal.get("offset", 50.0))
    with np.errstate(all="ignore"):
        v = r / (np.exp(b / f(kelvin)) - ff) / gain + offset
    return int(np.trunc(v)) & 0xFFFF


def fixtures(d):
    def put(name, data):
        with open(os.path.join(d, name), "wb") as fh:
            fh.write(data)

    w, h = 5, 3
    cal0 = {"R": 500000.0, "B": 1400.0, "F": 1.0, "gain": 1.1, "offset": 50.0, "min": 253.15, "max": 423.15}
    cal2 = {"R": 400000.0, "B": 1500.0, "F": 1.2, "gain": 0.9, "offset": 20.0, "min": 273.15, "max": 373.15}
    put("gap-PS0.seq", recording(w, h, [(0, 10), (2, 12), (4, 14)], source_info(0, 2.0, (1.5, 2.5), 1, (3.5, 4.5), 0),
                                 cal=cal0, camera=b"Ospren Q640"))
    put("gap-PS2.seq", recording(w, h, [(1, 21), (3, 23)], source_info(1, 0.5, (9.0, 9.0), 1), cal=cal2, rate=60))
    for p, (cal, lowT, highT) in ((0, (cal0, 253.15, 423.15)), (2, (cal2, 273.15, 373.15))):
        print("abate gap %d %d %d" % (p, counts(cal, lowT), counts(cal, highT)))
    put("inter-PS0.seq", recording(w, h, [(0, 30), (2, 32), (4, 34)], source_info()))
    put("inter-PS1.seq", recording(w, h, [(1, 41), (3, 43)], source_info()))
    put("equal-PS0.seq", recording(w, h, [(0, 50), (1, 51)], source_info()))
    put("equal-PS1.seq", recording(w, h, [(0, 60), (1, 61)], source_info()))
    put("mixed-PS0.seq", recording(w, h, [(0, 1)], source_info()))
    put("mixed-PS1.seq", recording(w + 1, h, [(1, 2)], source_info()))
    # 2026-02-03 04:05:06.789012 UTC as a file time.
    since = datetime.datetime(2026, 2, 3, 4, 5, 6, 789012) - datetime.datetime(1601, 1, 1)
    ticks = (since.days * 86400 + since.seconds) * 10000000 + since.microseconds * 10
    put("row0.seq", recording(100, 2, [(7, 70), (8, 71)], source_info(0, 2.5), first_row=0, ticks=ticks,
                              temps=(303.15, 298.15, 80.0)))
    put("row1.seq", recording(120, 2, [(0, 80)], source_info(), row=[(k * 5 + 9) & 0xFFFF for k in range(120)]))
    put("cam32.seq", recording(w, h, [(0, 1)], source_info(), camera=b"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"))
    for v in (99, 100, 102, 103):
        put("v%d.seq" % v, recording(w, h, [(0, 90)], source_info(), version=v))
    put("count0.seq", recording(w, h, [(0, 91)], source_info(), count=0))
    put("rec40.seq", recording(w, h, [(0, 92)], source_info(1, 4.0, (5.0, 6.0), 1)[:40]))
    put("norec.seq", recording(w, h, [(0, 93)], None))
    # Hostile geometry and counts.
    put("width0.seq", recording(w, h, [(0, 1)], source_info(), columns=(4, 3)))
    put("toobig.seq", recording(w, h, [(0, 1)], source_info(), element_size=HEADER + 10))
    put("overcount.seq", recording(w, h, [(0, 1), (1, 2)], source_info(), count=1000))
    cut = HEADER * 2 + (h + 1) * w * 2 + 4
    put("cutpixels.seq", recording(w, h, [(0, 1), (1, 2)], source_info(), length=cut))
    put("empty.seq", recording(w, h, [], source_info()))
    put("noframes.seq", container([(3845, 0, 100, source_info(), None, None, None)]))
    # 200,000 frames of 1 x 1 pixels over two preset files, all numbered 0: only frame 0
    # of each is written, the rest of each file is a hole of zeros.
    for p in (0, 1):
        n = 100000
        esize = HEADER + 2 * 2
        head = container([(3845, 0, 100, source_info(), None, None, None),
                          (5, 3, 103, frame(1, 1, 0, 1), esize, n, None)])
        with open(os.path.join(d, "long-PS%d.seq" % p), "wb") as fh:
            fh.write(head)
            fh.truncate(len(head) - esize + esize * n)


def read(path):
    with open(path, "rb") as fh:
        data = fh.read()
    assert data[0:4] == b"KQE\0", "magic"
    _version, index_offset, nslots, _next = struct.unpack(">IIII", data[20:36])
    frames = None
    for i in range(nslots):
        t, st, v, id_, off, esize, _aux, count, _r = struct.unpack(">HHIIIIIII", data[index_offset + 32 * i:
                                                                                   index_offset + 32 * i + 32])
        if t == 0:
            continue
        print("entry %d %d %d %d %d %d" % (t, st, v, id_, esize, count))
        if t == 3845:
            rec = data[off:off + 64]
            sf, it, _sp, a, b, av, c, d, cv = struct.unpack("<IdI2dI2dI", rec[:56])
            print("preset %d %r %r,%r %d %r,%r %d" % (sf, it, a, b, av, c, d, cv))
        if t == 5 and st == 3:
            frames = (off, esize, max(count, 1))
    if frames is None:
        return
    off, esize, count = frames
    for n in range(count):
        at = off + n * esize
        hd = data[at:at + HEADER]
        if len(hd) < HEADER:
            break
        first_col, last_col, first_row, last_row = struct.unpack_from("<HHHH", hd, 46)
        ticks, number = struct.unpack_from("<QI", hd, 878)
        (rate,) = struct.unpack_from("<H", hd, 892)
        front, air, dewar = struct.unpack_from("<3f", hd, 906)
        model = hd[332:364].split(b"\0")[0].decode("latin-1") or "-"
        print("frame %d number %d time %d rate %d rows %d %d cols %d %d front %r air %r dewar %r model %s" %
              (n, number, ticks, rate, first_row, last_row, first_col, last_col, front, air, dewar, model))
        w = last_col - first_col + 1
        hh = last_row - first_row + 1
        at += HEADER
        if first_row:
            print("row %d %s" % (n, data[at:at + 2 * w].hex()))
            at += 2 * w
        px = np.frombuffer(data[at:at + 2 * w * hh], dtype="<u2")
        print("pixels %d %d %d %d" % (n, int(px.astype(np.uint64).sum()) & 0xFFFFFFFF, int(px[0]), int(px[-1])))


def main():
    mode, arg = sys.argv[1], sys.argv[2]
    if mode == "fixtures":
        fixtures(arg)
    elif mode == "read":
        read(arg)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
