"""Correction table files built and parsed with struct, from the layout of the format.

usage:
  normfile_struct.py write PATH VERSION TYPE WIDTH HEIGHT SUBFRAME SEED [badsubs]
      writes a file (table contents from SEED; badsubs stores one index = WIDTH*HEIGHT)
      and prints its description
  normfile_struct.py read PATH
      prints the description of a file
  normfile_struct.py timetext FILETIME
      prints the time text of that file time (100 ns ticks since 1601) in local time

A description is one "name value..." line a field; tables as decimal values, gains as
the hex bit patterns of their floats.
"""

import datetime
import random
import struct
import sys

HEAD1 = struct.Struct("<BBHHH18s")          # 26 bytes
HEAD2 = struct.Struct("<B2BHf128s128s128s")  # 393 more
assert HEAD1.size == 26 and HEAD2.size == 393
ELEMENT = {0: "f", 1: "h", 2: "B"}


def make(version, kind, w, h, subframe, seed, badsubs):
    rng = random.Random(seed)
    n = w * h
    out = HEAD1.pack(version, kind, w, h, subframe, b"123:04:05:06.0789\0")
    if version >= 2:
        out += HEAD2.pack(7, 2, 9, 33, 0.125, b"alpha", b"beta", b"gamma")
    if kind == 0:
        out += struct.pack("<%df" % n, *[rng.uniform(-4, 4) for _ in range(n)])
    elif kind == 1:
        out += struct.pack("<%dh" % n, *[rng.randint(-32768, 32767) for _ in range(n)])
    else:
        out += bytes(rng.choice([0, 0, 0, 1, 2]) for _ in range(n))
        if version >= 2:
            subs = [rng.randrange(n) for _ in range(n)]
            if badsubs:
                subs[n // 2] = n
            out += struct.pack("<%dI" % n, *subs)
    return out


def describe(data):
    version, kind, w, h, subframe, time = HEAD1.unpack_from(data, 0)
    lines = ["version %d" % version, "type %d" % kind, "size %d %d" % (w, h), "subframe %d" % subframe,
             "time %s" % time.split(b"\0")[0].decode("latin-1")]
    at = HEAD1.size
    if version >= 2:
        cal, f0, f1, navg, tol, t0, t1, t2 = HEAD2.unpack_from(data, at)
        lines += ["calType %d" % cal, "flags %d %d" % (f0, f1), "numAvg %d" % navg,
                  "bpTol %s" % struct.pack("<f", tol).hex(),
                  "texts %s" % " ".join(t.hex() for t in (t0, t1, t2))]
        at += HEAD2.size
    n = w * h
    if kind == 0:
        raw = data[at:at + 4 * n]
        lines.append("table " + " ".join(raw[i:i + 4][::-1].hex() for i in range(0, len(raw), 4)))
        at += 4 * n
    elif kind == 1:
        lines.append("table " + " ".join(map(str, struct.unpack_from("<%dh" % n, data, at))))
        at += 2 * n
    else:
        lines.append("table " + " ".join(map(str, data[at:at + n])))
        at += n
        if version >= 2:
            lines.append("subs " + " ".join(map(str, struct.unpack_from("<%dI" % n, data, at))))
            at += 4 * n
    lines.append("rest %d" % (len(data) - at))
    return "\n".join(lines)


def timetext(filetime):
    t = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc) + \
        datetime.timedelta(microseconds=filetime // 10)
    t = t.astimezone()
    return "%03d:%02d:%02d:%02d.%04d" % (t.timetuple().tm_yday, t.hour, t.minute, t.second,
                                         t.microsecond // 1000)


if sys.argv[1] == "write":
    path, version, kind, w, h, subframe, seed = sys.argv[2], *map(int, sys.argv[3:9])
    data = make(version, kind, w, h, subframe, seed, "badsubs" in sys.argv[9:])
    with open(path, "wb") as f:
        f.write(data)
    print(describe(data))
elif sys.argv[1] == "read":
    with open(sys.argv[2], "rb") as f:
        print(describe(f.read()))
else:
    print(timetext(int(sys.argv[2])))
