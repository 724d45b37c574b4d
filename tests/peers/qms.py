"""The QMS sequence file's layout, written and read with Python's struct apart from the library.

usage: qms.py write RECIPE.json OUT   writes the file RECIPE describes; prints one line per
                                      frame record: "record|stream|k|position|pixels-hex"
       qms.py dump FILE               one line per block, pixels header, slot, variable
                                      record and index entry (formats below)
       qms.py check FILE              the file a writer made: "tiled|0/1" (blocks follow each
                                      other to the end), "crc|position|ok" per record block
                                      (its CRC against zlib.crc32 of the payload), and per
                                      frame record "frame|stream|position|pixel bytes|
                                      preset|time|counter|flags" (its frame-time record;
                                      -1 fields without one)
       qms.py index FILE OFFSET SIZE N
                                      the first 17 bytes of N index entries of SIZE bytes
                                      from OFFSET: "entry|n|preset|time|offset"

RECIPE keys: records (list of {name, type, version, stream, preset, frame, flags, payload
hex}), layout ("fixed" or "variable"), streams, frames (variable layout: a list of
{stream, blocks: [hex], pixels: hex} in file order), open (the pixel block's size all
ones and no index blocks), cut (bytes kept), tail (zero bytes appended), fileVersion.

A fixed stream: version (0x10001; below it the 44-byte header), pixelType, bytesPerPixel,
imageWidth, imageHeight, frameWidth, frameHeight, packetWidth, packetHeight,
framesPerPacket, slots ([{type, size, config hex}]), records ([{blocks: [hex], pixels:
hex}]), optional recordSize, framesOffset, packetSize overrides, framesOffsetField (the
header's field alone), partial (hex bytes after
the last record), index.
A variable stream: pixelType, width, height, framesPerPacket, headerExtra (bytes beyond
50), entries ([{type, config hex, extra}]), index. Variable-file keys: varHeaderExtra,
offsetsKnown (default true), headersFirst (default true: all stream headers right after
the variable header; else each in front of its stream's first frame record).
An index: headerSize (19), entrySize (17), clock, tz (2), hasBias, bias, entries
([[preset, time], ...], one per frame record; missing ones preset 255, time 0).
"""

import json
import struct
import sys
import uuid
import zlib

BLOCK = struct.Struct("<32s16sIbQHHQI")
OPEN = 2**64 - 1
FILE_HEADER = ("VOLQ QMS-US File", "9C3C13F6-1A10-49C5-86C9-ACF8A928DCC6", 4096)
PIXELS = "48A16EF9-457E-47E8-9F70-5495781A1B64"
VARPIXELS = "B57B6FB2-36DE-45DC-B2D9-009E59A18FBA"
INDEX = "2A42ECFA-ACAA-4AEC-81A2-CF7C9D191967"
VAR_HEADER = "A8CD55F1-E4CD-4BB6-A2DC-8BC66725841C"
STREAM_HEADER = "3AEA2E36-971B-4098-8D5C-B66FCA8C2A21"
FRAME_RECORD = "805FEF22-9177-496B-AB46-99E4015EC030"
NAMES = {PIXELS: "pixels", VARPIXELS: "varpixels", INDEX: "index"}


def g(text):
    return uuid.UUID(text).bytes_le


def gtext(raw):
    return str(uuid.UUID(bytes_le=bytes(raw))).upper()


def block(name, type_, version, payload_size, stream=0, flags=1, preset=-1, frame=OPEN, crc=0):
    return BLOCK.pack(name.encode(), g(type_), version, preset, frame, flags, stream, payload_size, crc)


def h(text):
    return bytes.fromhex(text or "")


def index_payload(ix, offsets):
    out = struct.pack("<IIIIBh", ix.get("headerSize", 19), ix.get("entrySize", 17), ix.get("clock", 0),
                      ix.get("tz", 2), ix.get("hasBias", 0), ix.get("bias", 0))
    out += bytes(ix.get("headerSize", 19) - 19)
    entries = ix.get("entries", [])
    for n, off in enumerate(offsets):
        preset, time = entries[n] if n < len(entries) else (255, 0)
        es = ix.get("entrySize", 17)
        out += (struct.pack("<BqQ", preset, time, off) + bytes(max(0, es - 17)))[:es]
    return out


def fixed_payload(s, payload_pos, listing):
    slots = s.get("slots", [])
    pixel_bytes = s.get("packetSize", len(h(s["records"][0]["pixels"])) if s.get("records") else 0)
    header_bytes = sum(sl["size"] for sl in slots)
    config = b"".join(h(sl.get("config")) for sl in slots)
    record_size = s.get("recordSize", header_bytes + pixel_bytes)
    if s.get("version", 0x10001) >= 0x10001:
        frames_offset = s.get("framesOffset", 512 + len(config))
        head = struct.pack("<III16sHHHHHHHHIIII", 512, 0x10001, s.get("framesOffsetField", frames_offset), g(s["pixelType"]), s["bytesPerPixel"],
                           s["imageWidth"], s["imageHeight"], s["frameWidth"], s["frameHeight"], s["packetWidth"],
                           s["packetHeight"], s.get("framesPerPacket", 0), pixel_bytes, record_size, header_bytes,
                           len(config))
        head += bytes(68)
        for i in range(8):
            if i < len(slots):
                sl = slots[i]
                head += struct.pack("<16sII8x", g(sl["type"]), sl["size"], len(h(sl.get("config"))))
            else:
                head += bytes(32)
        head += bytes(128)
        assert len(head) == 512
    else:
        frames_offset = 44
        head = struct.pack("<16sH8xHHHHHHHI", g(s["pixelType"]), s["bytesPerPixel"], s["imageWidth"],
                           s["imageHeight"], s["frameWidth"], s["frameHeight"], s["packetWidth"], s["packetHeight"],
                           s.get("framesPerPacket", 0), pixel_bytes)
        assert len(head) == 44
        config = b""
    out = bytearray(head + config)
    out += bytes(max(0, frames_offset - len(out)))
    offsets = []
    for k, r in enumerate(s.get("records", [])):
        at = len(out)
        offsets.append(at)
        rec = b"".join(h(b) for b in r.get("blocks", [])) + h(r["pixels"])
        out += rec.ljust(record_size, b"\0")
        listing.append("record|%d|%d|%d|%s" % (s["_n"], k, payload_pos + at, r["pixels"]))
    out += h(s.get("partial"))
    return bytes(out), offsets


def stream_header(n, s):
    entries = b""
    for e in s.get("entries", []):
        data = h(e.get("config"))
        extra = e.get("extra", 0)
        entries += struct.pack("<II16sI", 28 + len(data) + extra, 28, g(e["type"]), len(data)) + data + bytes(extra)
    extra = s.get("headerExtra", 0)
    body = struct.pack("<I16sHHHH", 50 + extra, g(s["pixelType"]), s["width"], s["height"],
                       s.get("framesPerPacket", 0), len(s.get("entries", []))) + bytes(extra) + entries
    return g(STREAM_HEADER) + struct.pack("<IH", 22 + len(body), n) + body


def frame_record(f):
    body = struct.pack("<H", len(f.get("blocks", [])))
    for b in f.get("blocks", []):
        body += struct.pack("<I", len(h(b))) + h(b)
    body += struct.pack("<I", len(h(f["pixels"]))) + h(f["pixels"])
    return g(FRAME_RECORD) + struct.pack("<IH", 22 + len(body), f["stream"]) + body


def variable_payload(recipe, payload_pos, listing):
    streams = recipe["streams"]
    n = len(streams)
    extra = recipe.get("varHeaderExtra", 0)
    head_len = 22 + 10 + extra + 8 * n
    headers = [stream_header(i, s) for i, s in enumerate(streams)]
    first = recipe.get("headersFirst", True)
    out = bytearray(head_len)
    positions = [OPEN] * n
    if first:
        for i, sh in enumerate(headers):
            positions[i] = len(out)
            out += sh
    offsets = [[] for _ in streams]
    counts = [0] * n
    for f in recipe.get("frames", []):
        i = f["stream"]
        if not first and positions[i] == OPEN:
            positions[i] = len(out)
            out += headers[i]
        offsets[i].append(len(out))
        listing.append("record|%d|%d|%d|%s" % (i, counts[i], payload_pos + len(out), f["pixels"]))
        counts[i] += 1
        out += frame_record(f)
    known = positions if recipe.get("offsetsKnown", True) else [OPEN] * n
    out[0:head_len] = (g(VAR_HEADER) + struct.pack("<IHIIH", 32 + extra + 8 * n, 0xFFFF, 32 + extra, 0x10000, n) +
                       bytes(extra) + b"".join(struct.pack("<Q", p) for p in known))
    return bytes(out), offsets


def write(recipe, path):
    name, type_, version = FILE_HEADER
    out = bytearray(block(name, type_, recipe.get("fileVersion", version), 0, flags=0))
    for r in recipe.get("records", []):
        payload = h(r["payload"])
        out += block(r["name"], r["type"], r["version"], len(payload), r.get("stream", 0), r.get("flags", 3),
                     r.get("preset", -1), r.get("frame", OPEN), r.get("crc", 0)) + payload
    listing = []
    indexes = []
    is_open = recipe.get("open", False)
    if recipe["layout"] == "fixed":
        for n, s in enumerate(recipe["streams"]):
            s["_n"] = n
            pos = len(out) + 77
            payload, offsets = fixed_payload(s, pos, listing)
            out += block("Pixels", PIXELS, s.get("version", 0x10001), OPEN if is_open else len(payload), n) + payload
            indexes.append((n, s.get("index"), offsets))
    else:
        pos = len(out) + 77
        payload, offsets = variable_payload(recipe, pos, listing)
        out += block("VarPixels", VARPIXELS, 0x10000, OPEN if is_open else len(payload), 0xFFFF) + payload
        indexes = [(n, s.get("index"), offsets[n]) for n, s in enumerate(recipe["streams"])]
    if not is_open:
        for n, ix, offsets in indexes:
            if ix is not None:
                payload = index_payload(ix, offsets)
                out += block("Index", INDEX, 0x10000, ix.get("size", len(payload)), n) + payload
    if "cut" in recipe:
        out = out[:recipe["cut"]]
    out += bytes(recipe.get("tail", 0))
    open(path, "wb").write(out)
    print("\n".join(listing))


def dump(path):
    data = open(path, "rb").read()
    pos = 0
    while pos + 77 <= len(data):
        name, raw, version, preset, frame, flags, stream, size, crc = BLOCK.unpack_from(data, pos)
        payload = pos + 77
        end = len(data) if size == OPEN else min(len(data), payload + size)
        t = gtext(raw)
        print("block|%s|%s|%d|%d|%d|%d|%d|%d|%d" % (name.split(b"\0")[0].decode("latin-1"), t, version, preset,
                                                   frame, flags, stream, size, pos))
        body = data[payload:end]
        if t == PIXELS and len(body) >= 512 and version >= 0x10001:
            f = struct.unpack_from("<III16sHHHHHHHHIIII", body, 0)
            print("pixels|" + "|".join(gtext(v) if isinstance(v, bytes) else str(v) for v in f))
            for i in range(8):
                st, sz, cs = struct.unpack_from("<16sII", body, 128 + 32 * i)
                if st != bytes(16):
                    print("slot|%d|%s|%d|%d" % (i, gtext(st), sz, cs))
        elif t == VARPIXELS:
            p = 0
            while p + 22 <= len(body):
                kind, total, st = struct.unpack_from("<16sIH", body, p)
                if total < 22:
                    break
                print("var|%s|%d|%d|%d" % (gtext(kind), total, st, p))
                p += total
        elif t == INDEX and len(body) >= 19:
            hs, es, clock, tz, hb, bias = struct.unpack_from("<IIIIBh", body, 0)
            print("index|%d|%d|%d|%d|%d|%d" % (hs, es, clock, tz, hb, bias))
            n = 0
            while es >= 17 and hs + (n + 1) * es <= len(body):
                pr, tm, off = struct.unpack_from("<BqQ", body, hs + n * es)
                print("entry|%d|%d|%d|%d" % (n, pr, tm, off))
                n += 1
        if size == OPEN or payload + size > len(data):
            break
        pos = payload + size


def check(path):
    data = open(path, "rb").read()
    pos, tiled = 0, True
    TIME = "2E19D0EB-80DD-44E9-B300-83F92A7D5E46"
    while pos < len(data):
        if pos + 77 > len(data):
            tiled = False
            break
        name, raw, version, preset, frame, flags, stream, size, crc = BLOCK.unpack_from(data, pos)
        t, payload = gtext(raw), pos + 77
        if size == OPEN or payload + size > len(data):
            tiled = False
            break
        body = data[payload:payload + size]
        if flags in (2, 3):
            print("crc|%d|%d" % (pos, int(zlib.crc32(body) == crc)))
        if t == PIXELS and version >= 0x10001 and len(body) >= 512:
            framesOffset, = struct.unpack_from("<I", body, 8)
            packetSize, recordSize, headerBytes = struct.unpack_from("<III", body, 44)
            slots = [struct.unpack_from("<16sII", body, 128 + 32 * i) for i in range(8)]
            timeAt, at = -1, 0
            for st, sz, cs in slots:
                if st == bytes(16):
                    continue
                if gtext(st) == TIME:
                    timeAt = at
                at += sz
            r = framesOffset
            while recordSize and r + recordSize <= len(body):
                fields = (-1, -1, -1, -1)
                if timeAt >= 0:
                    fields = struct.unpack_from("<BqQI", body, r + timeAt)
                print("frame|%d|%d|%d|%d|%d|%d|%d" % ((stream, payload + r, packetSize) + tuple(fields)))
                r += recordSize
        elif t == VARPIXELS:
            p = 0
            while p + 22 <= len(body):
                kind, total, st = struct.unpack_from("<16sIH", body, p)
                if total < 22:
                    break
                if gtext(kind) == FRAME_RECORD:
                    count, = struct.unpack_from("<H", body, p + 22)
                    q, fields = p + 24, (-1, -1, -1, -1)
                    for _ in range(count):
                        n, = struct.unpack_from("<I", body, q)
                        if n == 32 and fields[0] == -1:
                            fields = struct.unpack_from("<BqQI", body, q + 4)
                        q += 4 + n
                    npix, = struct.unpack_from("<I", body, q)
                    if q + 4 + npix != p + total:
                        tiled = False
                    print("frame|%d|%d|%d|%d|%d|%d|%d" % ((st, payload + p, npix) + tuple(fields)))
                p += total
            if p != len(body):
                tiled = False
        pos = payload + size
    print("tiled|%d" % int(tiled and pos == len(data)))


def index(path, offset, size, count):
    data = open(path, "rb").read()
    for n in range(count):
        at = offset + n * size
        if at + 17 > len(data):
            print("missing|%d" % n)
            continue
        pr, tm, off = struct.unpack_from("<BqQ", data, at)
        print("entry|%d|%d|%d|%d" % (n, pr, tm, off))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(json.load(open(sys.argv[2])), sys.argv[3])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        index(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
