"""SEQ-QRX recordings as the writer must lay them out, modelled and read with Python's
struct and PIL apart from the library.

usage: seqqrx_written.py read FILE        prints what FILE holds, container by container:
           "container <k> <base> <length> <version> <slots> <nextId> <byteOrder> <creator>"
           "slot <k> <i> <type> <subtype> <version> <id> <offset> <size>" per used slot
           "frame <k> <number> <w> <h> <firstX> <lastX> <firstY> <lastY> <half> <order>
                  <seconds> <ms> <pixel header hex> <pixels hex>"
           "fov <k> <h1> <v1> <valid1> <h2> <v2> <valid2>" (floats as repr)
           "table <k> <type> <w> <h> <values>" (gains as repr, bad pixels as flags then
                  substitutes)
           "visual <k> <header hex> <w> <h>" (the JPEG decoded by PIL)
           "bytes <k> <type> <hex>" for the fusion, calibration and workspace entries
       seqqrx_written.py first W H [TYPE:SUBTYPE:VERSION:SIZE ...]
           prints the hex of the first container's header region a writer makes for a
           frame of W x H with those records before the basic data and the pixels
           (a table's size may be given as "-" and is then reckoned from W x H)
       seqqrx_written.py later W H    the 192 bytes every later container starts with
       seqqrx_written.py fendrel OUT  writes a PIL JPEG carrying a container with
           resolution-enhancement data (entry 21) in "VOLQ" APP1 segments
"""

import io
import struct
import sys

HEADER, SLOT, BASIC = 64, 32, 2428
NORM_HEAD = 26 + 393


def table_size(kind, n):
    return NORM_HEAD + {3840: 4 * n, 3841: 2 * n, 3842: 5 * n}[kind]


def container_header(slots, index_slots, next_id, region):
    out = bytearray(region)
    out[0:4] = b"QRX\0"
    out[4:20] = b"Ombrisk".ljust(16, b"\0")
    struct.pack_into("<IIII", out, 20, 100, HEADER, index_slots, next_id)
    struct.pack_into("<H", out, 36, 1)
    for k, (t, sub, ver, id_, at, size) in enumerate(slots):
        struct.pack_into("<HHIIII12x", out, HEADER + SLOT * k, t, sub, ver, id_, at, size)
    return bytes(out)


def first(w, h, records):
    n = w * h
    entries = []
    for r in records:
        t, sub, ver, size = r.split(":")
        t = int(t)
        entries.append((t, int(sub), int(ver), table_size(t, n) if size == "-" else int(size)))
    entries += [(32, 0, 105, BASIC), (1, 2, 100, 32 + 2 * n)]
    region = HEADER + SLOT * max(8, len(entries))
    at, slots = region, []
    for k, (t, sub, ver, size) in enumerate(entries):
        slots.append((t, sub, ver, k + 1, at, size))
        at += size
    return container_header(slots, len(entries), len(entries) + 1, region)


def later(w, h):
    return container_header([(32, 0, 105, 1, 192, BASIC), (1, 2, 100, 2, 192 + BASIC, 32 + 2 * w * h)], 2, 3, 192)


def read(path):
    from PIL import Image
    data = open(path, "rb").read()
    base, k = 0, 0
    while base + HEADER <= len(data) and data[base:base + 4] == b"QRX\0":
        o = "<" if struct.unpack_from("=H", data, base + 36)[0] == 1 else ">"
        version, index_at, n, next_id = struct.unpack_from(o + "4I", data, base + 20)
        length = index_at + SLOT * n
        slots = []
        for i in range(n):
            t, sub, ver, id_, at, size = struct.unpack_from(o + "HHIIII", data, base + index_at + SLOT * i)
            if t:
                slots.append((i, t, sub, ver, id_, at, size))
                length = max(length, at + size)
        if version >= 101 and struct.unpack_from(o + "I", data, base + 52)[0]:
            length = struct.unpack_from(o + "I", data, base + 52)[0]
        print("container", k, base, length, version, n, next_id, struct.unpack_from("=H", data, base + 36)[0],
              data[base + 4:base + 20].rstrip(b"\0").decode("latin-1") or "-")
        entry = {}
        for i, t, sub, ver, id_, at, size in slots:
            print("slot", k, i, t, sub, ver, id_, at, size)
            entry[t] = data[base + at:base + at + size]
        if 32 in entry and 1 in entry:
            r = entry[32]
            w, hgt = struct.unpack_from("<HH", r, 2)
            geometry = struct.unpack_from("<4H", r, 10)
            half, number = struct.unpack_from("<HH", r, 22)
            seconds, ms = struct.unpack_from("<II", r, 900)
            pixels = entry[1]
            print("frame", k, number, w, hgt, *geometry, half, struct.unpack_from("<H", r, 0)[0], seconds, ms,
                  pixels[:32].hex(), pixels[32:].hex())
        if 3845 in entry:
            r = entry[3845].ljust(64, b"\0")
            h1, v1, f1, h2, v2, f2 = struct.unpack_from("<ddIddI", r, 16)
            print("fov", k, repr(h1), repr(v1), f1, repr(h2), repr(v2), f2)
        for t in (3840, 3841, 3842):
            if t in entry:
                r = entry[t]
                w, hgt = struct.unpack_from("<HH", r, 2)
                n = w * hgt
                if t == 3840:
                    values = [repr(v) for v in struct.unpack_from("<%df" % n, r, NORM_HEAD)]
                elif t == 3841:
                    values = struct.unpack_from("<%dh" % n, r, NORM_HEAD)
                else:
                    values = list(r[NORM_HEAD:NORM_HEAD + n]) + list(struct.unpack_from("<%dI" % n, r, NORM_HEAD + n))
                print("table", k, t, w, hgt, *values)
        if 14 in entry:
            r = entry[14]
            picture = Image.open(io.BytesIO(r[32:]))
            print("visual", k, r[:32].hex(), picture.width, picture.height)
        for t in (42, 3843, 3846):
            if t in entry:
                print("bytes", k, t, entry[t].hex())
        base += length
        k += 1
    print("end", base, len(data))


def fendrel(out):
    from PIL import Image
    picture = io.BytesIO()
    Image.new("RGB", (8, 8), (40, 90, 160)).save(picture, format="JPEG")
    jpeg = picture.getvalue()
    entries = [(32, 0, 105, bytes(BASIC)), (1, 2, 100, bytes(32 + 24)), (21, 0, 100, bytes(range(16)))]
    at, slots, blobs = HEADER + SLOT * 4, [], b""
    for k, (t, sub, ver, raw) in enumerate(entries):
        slots.append((t, sub, ver, k + 1, at, len(raw)))
        at += len(raw)
        blobs += raw
    embedded = container_header(slots, 4, 4, HEADER + SLOT * 4) + blobs
    chunk = 1000
    parts = [embedded[i:i + chunk] for i in range(0, len(embedded), chunk)]
    segments = b""
    for i, part in enumerate(parts):
        body = b"VOLQ\0\x01" + bytes([i, len(parts) - 1]) + part
        segments += b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    # Behind the start of image and the JFIF segment.
    jfif_end = 2 + 2 + struct.unpack_from(">H", jpeg, 4)[0]
    with open(out, "wb") as f:
        f.write(jpeg[:jfif_end] + segments + jpeg[jfif_end:])


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    elif sys.argv[1] == "first":
        print(first(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]).hex())
    elif sys.argv[1] == "later":
        print(later(int(sys.argv[2]), int(sys.argv[3])).hex())
    else:
        fendrel(sys.argv[2])
