"""The KQE container's layout, written and read with Python's struct apart from the library.

usage: kqe_layout.py write LAYOUT.json   prints the hex of a container file described by LAYOUT
       kqe_layout.py read FILE           prints the header and the index of FILE, one line
                                         "header creator version indexOffset indexSlots nextId
                                         word52 zeros36" (zeros36: 1 when bytes 36 to 51 and 56
                                         to 63 are zero), then per used slot "slot type subtype
                                         version id offset elementSize count size" (size =
                                         elementSize * max(count, 1))

LAYOUT: order (">" normally, "<" for a wrongly written file), creator (text), version,
indexOffset, indexSlots, nextId, word52, slots (a list of null or {type, subtype, version,
id, offset, elementSize, aux, count}, from indexOffset), blobs (a list of {offset, hex}),
size (the file's length).
"""

import json
import struct
import sys

HEADER = 64
SLOT = 32


def write(layout):
    o = layout["order"]
    data = bytearray(layout["size"])
    data[0:4] = b"KQE\0"
    data[4:20] = layout["creator"].encode().ljust(16, b"\0")
    data[20:36] = struct.pack(o + "IIII", layout["version"], layout["indexOffset"], layout["indexSlots"],
                              layout["nextId"])
    data[36:52] = b"\x5a" * 16  # ignored by readers
    data[52:56] = struct.pack(o + "I", layout["word52"])
    at = layout["indexOffset"]
    for s in layout["slots"]:
        if s is not None:
            data[at:at + SLOT] = struct.pack(o + "HHIIIIIII", s["type"], s["subtype"], s["version"], s["id"],
                                             s["offset"], s["elementSize"], s["aux"], s["count"], 0)
        at += SLOT
    for b in layout["blobs"]:
        raw = bytes.fromhex(b["hex"])
        data[b["offset"]:b["offset"] + len(raw)] = raw
    return bytes(data)


def read(data):
    assert data[0:4] == b"KQE\0", "magic"
    creator = data[4:20].split(b"\0")[0].decode()
    version, index_offset, slots, next_id = struct.unpack(">IIII", data[20:36])
    (word52,) = struct.unpack(">I", data[52:56])
    zeros = int(data[36:52] == bytes(16) and data[56:64] == bytes(8))
    out = [f"header {creator or '-'} {version} {index_offset} {slots} {next_id} {word52} {zeros}"]
    for i in range(slots):
        at = index_offset + SLOT * i
        t, st, v, id_, off, esize, _aux, count, _r = struct.unpack(">HHIIIIIII", data[at:at + SLOT])
        if t != 0:
            out.append(f"slot {t} {st} {v} {id_} {off} {esize} {count} {esize * max(count, 1)}")
    return "\n".join(out)


def main():
    mode, arg = sys.argv[1], sys.argv[2]
    if mode == "write":
        with open(arg) as f:
            print(write(json.load(f)).hex())
    elif mode == "read":
        with open(arg, "rb") as f:
            print(read(f.read()))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
