"""Reads and builds block-structured info files, written apart from the library.

  read <file> [be]      one line per block: name, GUID text, version, preset, frame,
                        flags, stream, size, crc, the zlib CRC-32 of the payload (or
                        "-" when the payload is open or cut off) and its position
  build <file> <json>   writes blocks from a JSON list of objects with the keys name,
                        type, version, preset, frame, flags, stream, payload (hex),
                        and optional size (overriding the payload's length) and crc
"""
import json
import struct
import sys
import uuid
import zlib

HEADER = struct.Struct("<32s16sIbQHHQI")
assert HEADER.size == 77


def guid_bytes(text, be):
    u = uuid.UUID(text)
    return u.bytes if be else u.bytes_le


def guid_text(raw, be):
    return str(uuid.UUID(bytes=raw) if be else uuid.UUID(bytes_le=raw)).upper()


def read(path, be):
    data = open(path, "rb").read()
    fmt = HEADER.format.replace("<", ">") if be else HEADER.format
    pos = 0
    while pos + 77 <= len(data):
        name, raw, version, preset, frame, flags, stream, size, crc = struct.unpack_from(fmt, data, pos)
        payload = pos + 77
        end = payload + size
        zcrc = "-" if size == 2**64 - 1 or end > len(data) else "%08x" % zlib.crc32(data[payload:end])
        print("block|%s|%s|%d|%d|%d|%d|%d|%d|%08x|%s|%d" % (
            name.split(b"\0")[0].decode("latin-1"), guid_text(raw, be), version, preset, frame, flags,
            stream, size, crc, zcrc, pos))
        if size == 2**64 - 1 or end > len(data):
            break
        pos = end
    if pos < len(data) and pos + 77 > len(data):
        print("cut|%d" % pos)


def build(path, layout):
    out = bytearray()
    for b in json.loads(layout):
        payload = bytes.fromhex(b.get("payload", ""))
        size = b.get("size", len(payload))
        crc = b.get("crc", zlib.crc32(payload) if b.get("flags", 0) & 2 else 0)
        out += HEADER.pack(b["name"].encode(), guid_bytes(b["type"], False), b.get("version", 0),
                           b.get("preset", -1), b.get("frame", 2**64 - 1), b.get("flags", 0),
                           b.get("stream", 0), size, crc)
        out += payload
    open(path, "wb").write(out)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "be")
    else:
        build(sys.argv[2], sys.argv[3])
