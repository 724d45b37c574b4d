"""The QRX container's layout, written with Python's struct apart from the library.

usage: qrx_layout.py write LAYOUT.json   prints the hex of a container file described by LAYOUT
       qrx_layout.py model OPS.json    runs a list of operations on a model of a container
                                       made by Create and prints the hex of the final file,
                                       then one line per entry and the data end

LAYOUT: order ("<" or ">"), byteOrder (the word at 36, written unswapped), creator (hex),
version, indexOffset, indexSlots, nextId, dataEnd (the word at 52), slots (a list of null
or {type, subtype, version, id, offset, size, aux, count}, from indexOffset), blobs (a
list of {offset, hex}), size (the file's length).

OPS: a list of ["create", type, subtype, version, id] (id 4294967295: the next free id),
["write", entry, position, hex] (grows the entry when it passes its end; a position
within or at the end of the entry), ["shrink", entry, size], ["save"], ["reopen"].
"""

import json
import struct
import sys

HEADER = 64
SLOT = 32
NONE = 0xFFFFFFFF


def write(layout):
    o = layout["order"]
    data = bytearray(layout["size"])
    data[0:4] = b"QRX\0"
    data[4:20] = bytes.fromhex(layout["creator"]).ljust(16, b"\0")
    data[20:36] = struct.pack(o + "IIII", layout["version"], layout["indexOffset"], layout["indexSlots"], layout["nextId"])
    data[36:38] = struct.pack("=H", layout["byteOrder"])
    data[52:56] = struct.pack(o + "I", layout["dataEnd"])
    at = layout["indexOffset"]
    for s in layout["slots"]:
        if s is not None:
            data[at:at + SLOT] = struct.pack(o + "HHIIIIIII", s["type"], s["subtype"], s["version"], s["id"],
                                             s["offset"], s["size"], s["aux"], s["count"], 0xDEADBEEF)
        at += SLOT
    for b in layout["blobs"]:
        raw = bytes.fromhex(b["hex"])
        data[b["offset"]:b["offset"] + len(raw)] = raw
    return bytes(data)


class Model:
    """A container as Create leaves it, changed the way the layout prescribes."""

    def __init__(self):
        self.data = bytearray()
        self.index_offset, self.slots, self.next_id = HEADER, 4, 1
        self.entries = []
        self.save()
        self.data_end = HEADER + SLOT * self.slots

    def save(self):
        head = b"QRX\0" + bytes(16) + struct.pack(">IIII", 100, self.index_offset, self.slots, self.next_id)
        head += bytes(28)
        table = b"".join(struct.pack(">HHIIIIIII", e["type"], e["subtype"], e["version"], e["id"], e["offset"],
                                     e["size"], 0, 0, 0) for e in self.entries)
        table += bytes(SLOT * (self.slots - len(self.entries)))
        self.put(0, head)
        self.put(self.index_offset, table)

    def put(self, at, raw):
        if len(self.data) < at + len(raw):
            self.data.extend(bytes(at + len(raw) - len(self.data)))
        self.data[at:at + len(raw)] = raw

    def shift(self, position, delta, own=None):
        if self.index_offset > position:
            self.index_offset += delta
        for e in self.entries:
            if e is not own and e["offset"] >= position:
                e["offset"] += delta
        self.data_end += delta

    def create(self, type_, subtype, version, id_):
        if len(self.entries) + 1 > self.slots and self.slots >= 100:
            return NONE
        if id_ == NONE:
            id_ = self.next_id
            self.next_id += 1
        else:
            self.next_id = max(self.next_id, id_ + 1)
        if self.entries:
            last = max(self.entries, key=lambda e: e["offset"])  # the first of equals
            offset = last["offset"] + last["size"]
        else:
            offset = max(self.index_offset, HEADER) + SLOT * self.slots
        self.entries.append({"type": type_, "subtype": subtype, "version": version, "id": id_, "offset": offset,
                             "size": 0})
        if len(self.entries) > self.slots:
            end = self.index_offset + SLOT * self.slots
            grow = min(4, 100 - self.slots) * SLOT
            self.data[end:end] = bytes(grow)
            self.shift(end, grow)
            self.slots += grow // SLOT
            self.save()
        return len(self.entries) - 1

    def resize(self, e, size):
        delta = size - e["size"]
        if delta > 0:
            at = e["offset"] + e["size"]
            self.data[at:at] = bytes(delta)
        elif delta < 0:
            at = e["offset"] + size
            del self.data[at:at - delta]
        else:
            return
        e["size"] = size
        self.shift(at, delta, own=e)

    def write(self, e, position, raw):
        if position + len(raw) > e["size"]:
            self.resize(e, position + len(raw))
        self.put(e["offset"] + position, raw)

    def reopen(self):
        self.save()
        self.data_end = max([HEADER + SLOT * self.slots] + [e["offset"] + e["size"] for e in self.entries])


def model(ops):
    m = Model()
    results = []
    for op in ops:
        if op[0] == "create":
            results.append(m.create(*op[1:]))
        elif op[0] == "write":
            m.write(m.entries[op[1]], op[2], bytes.fromhex(op[3]))
        elif op[0] == "shrink":
            m.resize(m.entries[op[1]], op[2])
        elif op[0] == "save":
            m.save()
        elif op[0] == "reopen":
            m.reopen()
    print(m.data.hex())
    for e in m.entries:
        print(e["type"], e["subtype"], e["version"], e["id"], e["offset"], e["size"])
    print("dataEnd", m.data_end)
    print("created", " ".join(str(r) for r in results))


def main():
    with open(sys.argv[2], encoding="utf-8") as f:
        arg = json.load(f)
    if sys.argv[1] == "write":
        print(write(arg).hex())
    else:
        model(arg)


# Importable by the peers of the formats over the container.
if __name__ == "__main__":
    main()
