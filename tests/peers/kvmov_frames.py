"""KVMOV frame fixtures from the family's layout: usage kvmov_frames.py write DIR.

Writes data files of every stored type in both byte orders, each beside its frames as
numpy reads them (DIR/<name>.expect: the frames' elements in the machine's order, with
byteswap where the header says "HL", an RGB pixel reversed as one unit); preset sets
with point tables, masks and side files; and random point tables of one to eight
presets beside the superframe map an independent merge gives (DIR/merge.txt: one line
per trial, "name count p,i p,i ..."), and long sets beside theirs (DIR/mergelong.txt)."""

import os
import random
import sys

import numpy as np

from kvmov_files import header, img, pod, put

TYPES = [("Int8", "u1"), ("SInt8", "i1"), ("Int16", "<i2"), ("UInt16", "<u2"), ("Int32", "<i4"),
         ("UInt32", "<u4"), ("Int64", "<i8"), ("Flt32", "<f4"), ("Flt64", "<f8"), ("RGB24", 3), ("RGB48", 6)]


def typed_frames(d, rng):
    w, h, n = 3, 2, 4
    for name, dtype in TYPES:
        for order in ("LH", "HL"):
            width = dtype if isinstance(dtype, int) else np.dtype(dtype).itemsize
            payload = rng.integers(0, 256, size=w * h * n * width, dtype=np.uint8).tobytes()
            if name.startswith("Flt"):
                # Finite values of the type, so that the comparison is of bits alone.
                values = rng.normal(size=w * h * n).astype(dtype.replace("<", ">" if order == "HL" else "<"))
                payload = values.tobytes()
            file = "frm_%s_%s.kvmov" % (name, order)
            img(d, file, [("BytOrd", order)], payload=payload, w=w, h=h, dtype=name)
            path = os.path.join(d, file)
            offset = os.path.getsize(path) - len(payload)
            if isinstance(dtype, int):
                raw = np.fromfile(path, dtype=np.uint8, offset=offset).reshape(-1, dtype)
                expect = raw[:, ::-1] if order == "HL" else raw
            else:
                expect = np.fromfile(path, dtype=dtype, offset=offset)
                if order == "HL":
                    expect = expect.byteswap()
            put(d, file + ".expect", np.ascontiguousarray(expect).tobytes())


def frames_of(preset, count, size=4):
    """count 2 x 2 frames of 8-bit pixels, each filled with preset * 16 + its index."""
    return b"".join(bytes([preset * 16 + k]) * size for k in range(count))


DPT = [("DptNum", "counter", "int")]


def sets(d):
    # Entry (1, 5): preset 0 holds frames 0 and 1, preset 1 the next six.
    put(d, "ent-PS0.pod", pod(DPT, [["0"], ["1"]]))
    put(d, "ent-PS1.pod", pod(DPT, [[str(k)] for k in range(2, 8)]))
    for p, count in ((0, 2), (1, 6)):
        img(d, "ent-PS%d.kvmov" % p, [("REFile", "ent-PS%d.pod" % p)], payload=frames_of(p, count))
    # Turn-taking: no key columns, 3 and 1 frames.
    img(d, "tt-PS0.kvmov", [], payload=frames_of(0, 3))
    img(d, "tt-PS2.kvmov", [], payload=frames_of(2, 1))
    # A point table longer than its data file, and a data file cut inside its last frame.
    put(d, "long.pod", pod(DPT, [[str(k)] for k in range(5)]))
    img(d, "long.kvmov", [("REFile", "long.pod")], payload=frames_of(0, 2) + b"\1\1")
    # Per-frame columns in any case.
    cols = [("TIME", "IRIG", "ascii"), ("dptNum", "counter", "int"), ("ihfov", "deg", "float"),
            ("tpfact", "", "float"), ("sltrng", "m", "float"), ("Note", "text", "ascii")]
    put(d, "meta.pod", pod(cols, [["002:01:02:03.250000", "42", "20.5", "2.0", "7.5", "hello"],
                                  ["002:01:02:03.500000", "43", "x", "4.0", "8", ""]]))
    img(d, "meta.kvmov", [("REFile", "meta.pod")], payload=frames_of(0, 2))
    cols = [("DptNum", "counter", "int"), ("IHFOV", "deg", "float"), ("IVFOV", "deg", "float")]
    put(d, "fovrow.pod", pod(cols, [["0", "20.5", "15.25"]]))
    img(d, "fovrow.kvmov", [("REFile", "fovrow.pod")], payload=frames_of(0, 1))
    # Platform blocks with their per-frame columns.
    uv = [("uvTypeID", "1"), ("uvA", "1"), ("uvB", "1"), ("uvC", "1"), ("uvD", "1"), ("uvE", "1"), ("uvF", "1"),
          ("uvStreamP2", "1"), ("uvUnderflow", "10"), ("uvOverflow", "4000"), ("uvTMin", "250"), ("uvTMax", "350"),
          ("uvCameraTemp", "300"), ("uvIntTime", "0.001")]
    ofc = [(k, "1") for k in ["ofcAtmA1", "ofcAtmA2", "ofcAtmB1", "ofcAtmB2", "ofcAtmX", "ofcTCPModel", "ofcTCPGain",
                              "ofcTCPR", "ofcTCPB", "ofcTCPF"] + ["ofcTCP%d" % i for i in range(7)] +
           ["ofcTypeOfLCorr", "ofcRBFGain", "ofcRBFOffset", "ofcR", "ofcB", "ofcF", "ofcGLens", "ofcGeThick",
            "ofcGeAbs", "ofcGeK", "ofcTMaxClip", "ofcTMaxWarn", "ofcTMinWarn", "ofcTMinClip", "ofcTMax", "ofcTMin"] +
           ["ofcTSTemp%d" % i for i in range(7)]]
    cols = [("IntegrationTime", "s", "float"), ("DetectorTemp", "K", "float"),
            ("TB_FrontPannelTemp", "C", "float"), ("TB_AirGapTemp", "C", "float"), ("TB_DewarTemp", "C", "float")]
    put(d, "calrow.pod", pod(cols, [["0.5", "30.25", "20", "21", "22"]]))
    img(d, "calrow.kvmov", [("REFile", "calrow.pod")] + uv + ofc, payload=frames_of(0, 2))
    # A mask: K = 3, first subframe 2, last 1; two whole planes and two bytes of a third.
    put(d, "abate.msk", header([("KeyWrd", "IMG"), ("DaType", "Int8"), ("xPixls", "4"), ("yPixls", "1"),
                                ("MSKFileVersion", "1"), ("SubframeCount", "4"), ("FirstSubframe", "2"),
                                ("LastSubframe", "1"), ("SubframesUsed", "0,1,2")]) +
        bytes([6, 4, 6, 6, 5, 6, 2, 9, 0, 0]))
    img(d, "abate.kvmov", [("MSKFile", "abate.msk")], payload=frames_of(0, 3), w=4, h=1)


def file_sets(d):
    put(d, "scan.inc", header([("COFile", "scan.kqo"), ("qdzCameraName", "Tarn")]))
    for name in ("scan.kqo", "scan.pod", "sub/b.kbp", "scan-SF0.kqg", "scan-SF1.kqg"):
        put(d, name, b"x")
    for p in range(4):
        img(d, "scan-SF%d.kvmov" % p, [("Include", "scan.inc"), ("BPFile", "sub/b.kbp"),
                                       ("CGFile", "scan-SF%d.kqg" % p), ("COFile", "own.kqo"),
                                       ("REFile", "scan.pod"), ("CAFile", os.path.abspath(os.path.join(d, "scan.kqo"))),
                                       ("MSKFile", "../scan.pod")])
    for p in range(2):
        img(d, "scan-PS%d.kvimg" % p, [("CGFile", "scan-SF0.kqg")])
    img(d, "noinc.kvmov", [("Include", "gone.inc")])


def merges(d, rng):
    lines = []
    for trial in range(24):
        timed = trial % 4 == 3
        presets = sorted(rng.choice(8, size=int(rng.integers(1, 9)), replace=False).tolist())
        heads = {}
        for p in presets:
            rows = int(rng.integers(1, 7))
            frames = rows + int(rng.integers(-1, 2))  # data files a frame shorter or longer
            frames = max(frames, 0)
            if timed:
                keys = ["001:00:00:%02d.%06d" % (k // 10, (k % 10) * 100000)
                        for k in rng.integers(0, 40, size=rows).tolist()]
                table = pod([("Time", "IRIG", "ascii")], [[k] for k in keys])
                values = keys
            else:
                ints = rng.integers(-5, 30, size=rows).tolist()
                keys = [("0x%x" % k) if (k > 0 and k % 3 == 0) else str(k) for k in ints]
                table = pod(DPT, [[k] for k in keys])
                values = ints
            name = "rnd%d-PS%d" % (trial, p)
            put(d, name + ".pod", table)
            img(d, name + ".kvmov", [("REFile", name + ".pod")], payload=frames_of(p % 16, frames))
            heads[p] = (values[:min(rows, frames)], 0)
        # The independent merge: the smallest head wins, ties to the lower preset.
        out = []
        while True:
            best = None
            for p in presets:
                values, at = heads[p]
                if at < len(values) and (best is None or values[at] < heads[best][0][heads[best][1]]):
                    best = p
            if best is None:
                break
            out.append("%d,%d" % (best, heads[best][1]))
            heads[best] = (heads[best][0], heads[best][1] + 1)
        lines.append("rnd%d-PS%d.kvmov %d %s" % (trial, presets[0], len(out), " ".join(out)))
    put(d, "merge.txt", ("\n".join(lines) + "\n").encode("ascii"))


def frames_numbered(preset, count):
    """count 2 x 2 frames of 8-bit pixels, each its index in three bytes (low first), then
    the preset."""
    return b"".join(k.to_bytes(3, "little") + bytes([preset]) for k in range(count))


def key_value(text):
    """The number a key cell begins with, in the base its prefix gives (0x: 16, a leading
    0 and an octal digit: 8, else 10); 0 when it begins with none."""
    sign, body = (-1, text[1:]) if text.startswith("-") else (1, text)
    base, digits = 10, "0123456789"
    if body[:2] in ("0x", "0X"):
        base, digits, body = 16, "0123456789abcdefABCDEF", body[2:]
    elif len(body) > 1 and body[0] == "0" and body[1] in "01234567":
        base, digits, body = 8, "01234567", body[1:]
    n = 0
    while n < len(body) and body[n] in digits:
        n += 1
    return sign * int(body[:n], base) if n else 0


def merge_out(presets, heads):
    """The independent merge of heads {preset: keys}: the smallest head wins, ties to the
    lower preset."""
    at = {p: 0 for p in presets}
    out = []
    while True:
        best = None
        for p in presets:
            if at[p] < len(heads[p]) and (best is None or heads[p][at[p]] < heads[best][at[best]]):
                best = p
        if best is None:
            return out
        out.append("%d,%d" % (best, at[best]))
        at[best] += 1


def long_merges(d, rng):
    """Sets of thousands of frames a preset (the keys read in blocks of rows), the key
    column behind a quoted one holding delimiters, keys mostly rising across the set with
    some out of order, repeated, in hex, quoted or damaged (no number, cut short, a row
    without the key column), data files shorter and longer than their tables; one set
    keyed by time. DIR/mergelong.txt: a line per set as in merge.txt."""
    lines = []
    trials = [("lng0", [0, 3, 7], [4500, 9100, 6000], [-3, 2, 0], False),
              ("lng1", [1, 2, 4, 5, 6], [800, 4200, 100, 4096, 5], [0, -1, 7, 0, 0], False),
              ("lng2", [2, 5], [5000, 4300], [0, -4], True)]
    for name, presets, rows, extra, timed in trials:
        total = sum(rows)
        # Set-wide frame numbers dealt out to the presets in a random order.
        owner = np.repeat(np.arange(len(presets)), rows)
        rng.shuffle(owner)
        numbers = {i: [] for i in range(len(presets))}
        for n, i in enumerate(owner.tolist()):
            numbers[i].append(n)
        heads = {}
        for i, p in enumerate(presets):
            keys, texts = [], []
            for n in numbers[i]:
                r = float(rng.random())
                if r < 0.02:
                    # Out of order, or the same as another's (no time before the day's start).
                    n = int(rng.integers(0 if timed else -50, total + 50))
                if timed:
                    text = "002:%02d:%02d:%02d.%06d" % (n // 360000, n // 6000 % 60, n // 100 % 60, n % 100 * 10000)
                    keys.append(text)
                    texts.append(["%.3f" % (n / 100.0), text])
                    continue
                if r < 0.03:
                    text = "0x%x" % n if n >= 0 else str(n)
                elif r < 0.035:
                    text = '"%d"' % n
                elif r < 0.04:
                    text = "%djunk" % n
                elif r < 0.045:
                    text = "x%d" % n  # no number: key 0
                elif r < 0.05:
                    texts.append(['"cut short, %d"' % n])  # no key cell: key 0
                    keys.append(0)
                    continue
                else:
                    text = str(n)
                keys.append(key_value(text.strip('"')))
                texts.append(['"note %d,\tx y"' % n, text, "%.2f" % (n * 0.5)])
            cols = ([("Talo", "seconds", "float"), ("Time", "IRIG", "ascii")] if timed else
                    [("Note", "", "ascii"), ("DptNum", "counter", "int"), ("Extra", "", "float")])
            put(d, "%s-PS%d.pod" % (name, p), pod(cols, texts))
            frames = max(rows[i] + extra[i], 0)
            img(d, "%s-PS%d.kvmov" % (name, p), [("REFile", "%s-PS%d.pod" % (name, p))],
                payload=frames_numbered(p, frames))
            heads[p] = keys[:min(rows[i], frames)]
        out = merge_out(presets, heads)
        lines.append("%s-PS%d.kvmov %d %s" % (name, presets[0], len(out), " ".join(out)))
    put(d, "mergelong.txt", ("\n".join(lines) + "\n").encode("ascii"))


def write(d):
    rng = np.random.default_rng(1601)
    typed_frames(d, rng)
    sets(d)
    file_sets(d)
    merges(d, rng)
    long_merges(d, np.random.default_rng(1733))


if __name__ == "__main__":
    write(sys.argv[2])
