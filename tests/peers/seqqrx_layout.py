"""SEQ-QRX recordings laid out with Python's struct, PIL and ffmpeg apart from the library.

usage: seqqrx_layout.py write DIR   writes the recordings into DIR (with DIR/cal.rcal as the
                                     calibration of one) and prints one line
                                     "<name> <frame> <hex>" per frame with the pixels a
                                     reader must deliver (16-bit little-endian)
       seqqrx_layout.py dump FILE BASE   prints the container header at BASE of FILE:
                                     "<version> <indexSlots> <dataEnd> <word60>" and one line
                                     "<slot> <type> <subtype> <version> <id> <offset> <size>"
                                     per used slot

A recording is containers laid end to end, each a 64-byte header, 32-byte slots and the
entries' data; the basic-data records come from basicdata_layout.py (its random record in
either byte order) with the geometry patched in.
"""

import io
import os
import random
import struct
import subprocess
import sys
import tempfile

import basicdata_layout
import qrx_layout

rng = random.Random(66)


def record(order, width, height, frame=0, half=False, first_x=0, marks=None, first_y=0):
    r = bytearray(basicdata_layout.le if order == '<' else basicdata_layout.be)
    last_x = first_x + width - 1 if width > 0 else 0
    struct.pack_into(order + '5H', r, 10, first_x, last_x, first_y, first_y + height - 1, 0)
    struct.pack_into(order + 'HH', r, 22, 2 if half else 0, frame)
    struct.pack_into(order + 'H', r, 960, 0 if marks is None else 1)
    struct.pack_into(order + 'H', r, 964, marks or 0)
    return bytes(r)


def container(order, entries, version=100, data_end=0, slots=None):
    """entries: (type, subtype, version, bytes); the data start behind 64 zero bytes."""
    n = max(len(entries), 2) if slots is None else slots
    at = (n + 2) * 32
    layout = {"order": order, "byteOrder": 1 if order == '<' else 0, "creator": b"pytest".hex(),
              "version": version, "indexOffset": 64, "indexSlots": n, "nextId": len(entries) + 1,
              "dataEnd": data_end, "slots": [], "blobs": []}
    for k, (t, sub, ver, raw) in enumerate(entries):
        layout["slots"].append({"type": t, "subtype": sub, "version": ver, "id": k + 1, "offset": at,
                                "size": len(raw), "aux": 0, "count": 0})
        layout["blobs"].append({"offset": at, "hex": raw.hex()})
        at += len(raw)
    layout["size"] = at
    return qrx_layout.write(layout)


def samples(count):
    return [rng.randrange(65536) for _ in range(count)]


def le16(values):
    return struct.pack('<%dH' % len(values), *values)


def raw_frame(order, w, h, values, frame=0, marks=None, extra=()):
    pixels = struct.pack(order + '%dH' % len(values), *values)
    return container(order, [(32, 0, 105, record(order, w, h, frame, marks=marks)),
                             (1, 2, 100, bytes(32) + pixels)] + list(extra))


def png16(w, h, values):
    from PIL import Image
    out = io.BytesIO()
    Image.frombytes("I;16", (w, h), le16(values)).save(out, format="PNG")
    return out.getvalue()


def jpegls(w, h, values):
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.raw"), os.path.join(d, "out.jls")
        with open(src, "wb") as f:
            f.write(le16(values))
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "gray16le", "-s",
                        "%dx%d" % (w, h), "-i", src, "-frames:v", "1", "-c:v", "jpegls", "-f", "image2", dst],
                       check=True)
        with open(dst, "rb") as f:
            return f.read()


def bmp(w, h):
    from PIL import Image
    out = io.BytesIO()
    Image.frombytes("RGB", (w, h), bytes(rng.randrange(256) for _ in range(3 * w * h))).save(out, format="BMP")
    return out.getvalue()


def write(folder):
    expected = []
    files = {}

    # Three little-endian raw frames of 4 x 3, the second marked, the first with a GPS block.
    frames = [samples(12) for _ in range(3)]
    gps = bytearray(184)
    struct.pack_into('<I', gps, 0, 1)
    struct.pack_into('<dd', gps, 16, 47.25, -8.5)
    struct.pack_into('<H', gps, 176, 0x0035)
    files["le"] = b"".join(
        raw_frame('<', 4, 3, v, k, marks=0x11 if k == 1 else None,
                  extra=[(43, 0, 100, bytes(gps))] if k == 0 else [(14, 0, 100, bytes(32) + bmp(4, 2))] if k == 2
                  else []) for k, v in enumerate(frames))
    expected += [("le", k, le16(v)) for k, v in enumerate(frames)]

    # Big-endian record, container and pixels: the reader turns every pixel around.
    frames = [samples(12) for _ in range(2)]
    files["be"] = b"".join(raw_frame('>', 4, 3, v, k) for k, v in enumerate(frames))
    expected += [("be", k, le16(v)) for k, v in enumerate(frames)]

    # Half size: 160 x 120 stored for a 320 x 240 frame.
    stored = samples(160 * 120)
    full = [stored[(y // 2) * 160 + x // 2] for y in range(240) for x in range(320)]
    files["half"] = container('<', [(32, 0, 105, record('<', 320, 240, half=True)),
                                    (1, 2, 100, bytes(32) + le16(stored))])
    expected.append(("half", 0, le16(full)))

    # 16-bit PNGs from PIL. The camera stores its samples least significant byte first in
    # the PNG's big-endian samples: a little-endian recording's PNG holds the values with
    # their bytes turned round, a big-endian one's the values themselves.
    v = samples(20)
    turned = list(struct.unpack('>20H', le16(v)))
    files["png"] = container('<', [(32, 0, 105, record('<', 5, 4)),
                                   (1, 3, 100, bytes(32) + png16(5, 4, turned))])
    expected.append(("png", 0, le16(v)))
    files["png_be"] = container('>', [(32, 0, 105, record('>', 5, 4)), (1, 3, 100, bytes(32) + png16(5, 4, v))])
    expected.append(("png_be", 0, le16(v)))

    # The hostile PNGs of the image readers as frames of 5 x 4.
    hostile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "hostile")
    for name in ("png-text-chunk-2G.png", "png-1bit-65535x8000-stub.png"):
        with open(os.path.join(hostile, name), "rb") as f:
            files["hostile_" + name[4:8]] = container('<', [(32, 0, 105, record('<', 5, 4)),
                                                            (1, 3, 100, bytes(32) + f.read())])

    # JPEG-LS from ffmpeg; then an entry of 31 bytes and a damaged stream.
    v = samples(24)
    stream = jpegls(6, 4, v)
    files["jpegls"] = container('<', [(32, 0, 105, record('<', 6, 4)), (1, 4, 100, bytes(32) + stream)])
    expected.append(("jpegls", 0, le16(v)))
    files["jpegls_31"] = container('<', [(32, 0, 105, record('<', 6, 4)), (1, 4, 100, bytes(31))])
    files["jpegls_cut"] = container('<', [(32, 0, 105, record('<', 6, 4)),
                                          (1, 4, 100, bytes(32) + stream[:len(stream) // 2])])
    broken = bytearray(stream)
    broken[len(broken) - 8:len(broken) - 2] = b"\xff\x00\xff\x00\xff\x00"
    files["jpegls_bad"] = container('<', [(32, 0, 105, record('<', 6, 4)), (1, 4, 100, bytes(32) + bytes(broken))])
    files["jpegls_size"] = container('<', [(32, 0, 105, record('<', 7, 4)), (1, 4, 100, bytes(32) + stream)])

    # Four frames of one length, the third's magic broken: frames 1, 2 and 4 remain.
    frames = [samples(12) for _ in range(4)]
    parts = [bytearray(raw_frame('<', 4, 3, v, k)) for k, v in enumerate(frames)]
    parts[2][0:4] = b"XXXX"
    files["damaged"] = b"".join(bytes(p) for p in parts)
    expected += [("damaged", i, le16(frames[k])) for i, k in enumerate((0, 1, 3))]
    # Two broken in a row end the table.
    parts[1][0:4] = b"XXXX"
    files["damaged2"] = b"".join(bytes(p) for p in parts)

    # The size limit: the pixels are never read by Open.
    for name, w, h in (("limit", 2048, 1536), ("wide", 2049, 1536), ("high", 2048, 1537)):
        files[name] = container('<', [(32, 0, 105, record('<', w, h)), (1, 2, 100, bytes(32))])

    # Short raw pixels; a half-size frame of too few stored pixels.
    files["raw_short"] = container('<', [(32, 0, 105, record('<', 4, 3)), (1, 2, 100, bytes(32 + 23))])
    files["half_short"] = container('<', [(32, 0, 105, record('<', 320, 240, half=True)),
                                          (1, 2, 100, bytes(32 + 160 * 120 * 2 - 1))])

    # Reversed geometry: refused first, skipped later; a later frame of another size too.
    v = samples(12)
    bad = container("<", [(32, 0, 105, record("<", 0, 3, first_x=9)), (1, 2, 100, bytes(32 + 24))])
    other = raw_frame('<', 3, 3, samples(9))
    files["reversed_first"] = bad + raw_frame('<', 4, 3, v)
    files["reversed_later"] = raw_frame('<', 4, 3, v) + bad + other + raw_frame('<', 4, 3, v, 3)
    expected += [("reversed_later", 0, le16(v)), ("reversed_later", 1, le16(v))]

    # A version-101 container whose length word says 1 ends the table.
    files["v101"] = raw_frame('<', 4, 3, v) + container(
        '<', [(32, 0, 105, record('<', 4, 3)), (1, 2, 100, bytes(32 + 24))], version=101, data_end=1) * 3
    expected.append(("v101", 0, le16(v)))

    # The calibration document the test left in DIR/cal.rcal, as entry 3843 of the first
    # container (a later one's is not read).
    cal_path = os.path.join(folder, "cal.rcal")
    if os.path.exists(cal_path):
        with open(cal_path, "rb") as f:
            cal = f.read()
        files["calibrated"] = raw_frame('<', 4, 3, v, extra=[(3843, 0, 100, cal)]) + raw_frame('<', 4, 3, v, 1)

    # A container with resolution-enhancement data (entry 21).
    files["fendrel"] = container('<', [(32, 0, 105, record('<', 4, 3)), (1, 2, 100, bytes(32 + 24)),
                                       (21, 0, 100, bytes(16))])

    # Pixels but no basic data.
    files["no_basic"] = container('<', [(1, 2, 100, bytes(32 + 24)), (33, 0, 100, bytes(8))])

    for name, data in files.items():
        with open(os.path.join(folder, name + ".seq"), "wb") as f:
            f.write(data)
    for name, frame, pixels in expected:
        print(name, frame, pixels.hex())


def dump(path, base):
    with open(path, "rb") as f:
        data = f.read()
    h = data[base:base + 64]
    o = '<' if struct.unpack_from('=H', h, 36)[0] == 1 else '>'
    version, offset, slots, _ = struct.unpack_from(o + '4I', h, 20)
    print(version, slots, struct.unpack_from(o + 'I', h, 52)[0], struct.unpack_from(o + 'I', h, 60)[0])
    for k in range(slots):
        t, sub, ver, id_, at, size = struct.unpack_from(o + 'HHIIII', data, base + offset + 32 * k)
        if t:
            print(k, t, sub, ver, id_, at, size)


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2])
    else:
        dump(sys.argv[2], int(sys.argv[3]))
