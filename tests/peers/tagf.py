"""Writes a binary tag dictionary ("TAGF") of a given version with Python's struct, from
the layout table of the format: usage tagf.py ENTRIES.json VERSION; prints the bytes as
hex. Each entry of the JSON list gives name, description, type, use, low, high, mode,
texts, category, units, writemode and location; the entries are written in list order.
"""

import json
import struct
import sys

TYPE_BITS = {"Text": 0x0001, "Int16": 0x0002, "Int32": 0x0004, "Flt32": 0x0008, "Flt64": 0x0010}
MODE_BITS = {"Disabled": 0, "Use As Bounds": 0x8000, "Use As Suggestions": 0x4000}


def string(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def entry(e, version):
    flags = TYPE_BITS.get(e["type"], 0) | MODE_BITS[e["mode"]]
    if e["use"]:
        flags |= 0x2000
    if e["mode"] != "Disabled":
        flags |= 0x0001
    out = string(e["name"]) + struct.pack("<H", flags) + string(e["description"])
    if version >= 1:
        out += struct.pack("<B", e["category"])
    if version >= 2:
        out += struct.pack("<B", e["units"])
    if version >= 1:
        out += struct.pack("<B", e["writemode"])
    if version >= 3:
        out += struct.pack("<B", e["location"])
    if flags & 0x2000 and flags & 0x0006:
        out += struct.pack("<qq", int(e["low"]), int(e["high"]))  # int() truncates toward zero
    elif flags & 0x2000 and flags & 0x0010:
        out += struct.pack("<dd", e["low"], e["high"])
    if flags & 0x0001 and flags & 0xC000:
        out += struct.pack("<I", len(e["texts"])) + b"".join(string(t) for t in e["texts"])
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    version = int(sys.argv[2])
    data = b"TAGF" + struct.pack("<BI", version, len(entries))
    data += b"".join(entry(e, version) for e in entries)
    print(data.hex())


main()
