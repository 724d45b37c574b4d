# Frames and chunks of the two Tolvane camera streams built with struct, with what a
# filter must make of them, written from the header layouts.
#
# Usage:
#   tolvane_frames.py frame <kind> <width> <height> [key=value ...]
#       kind: solvad, qorn (Liskor QORN frame), zeph (Liskor ZEPH frame). Prints the frame
#       in hex, then "field value" lines: the Tolvane frame record's fields as the filter
#       must fill them (floats as the hex of their float32 bits).
#   tolvane_frames.py chunk <kind> <width> <height> <n> [key=value ...]
#       kind: solvad, qorn, zeph. Prints the chunk in hex, then per frame the bytes
#       StoreFrame must give ("-" where it must refuse).
# Keys override header fields: counter, preset, flags58, clock (Solvad, MHz), hz (Liskor),
# count, period, trigger
# (a comma list per frame), disable (ZEPH data-disable, comma list), timeflags, version,
# badsum, first (first pixel word), camirig (Solvad: the camera delivers IRIG).
import struct
import sys

import numpy as np

f32 = np.float32
np.seterr(all="ignore")


def fbits(v):
    return struct.pack("<f", float(f32(v))).hex()


def sensor(code):
    m = (code & 0x7FF) * 0.0625
    return f32((-m if code & 0x800 else m) + 273.15)


def opts(args):
    o = dict(counter="0x12345678", preset="0x0D", flags58="0x0B", clock="40", hz="40e6", count="3999", period="400000",
             trigger="0", disable="0", timeflags="0x1A", version="1", badsum="0", first="0x4123", camirig="0")
    for a in args:
        k, v = a.split("=", 1)
        o[k] = v
    return o


def num(o, k):
    return int(o[k], 0)


def pixels(w, h, first, seed):
    rng = np.random.default_rng(seed)
    px = rng.integers(0, 65536, size=w * h, dtype=np.uint32).astype("<u2")
    if w * h:
        px[0] = first
    return px.tobytes()


def qorn(o, i, liskor):
    d = bytearray(96)
    d[0:4] = b"QORN"
    struct.pack_into("<HHQI", d, 4, num(o, "version"), 48, 132000000000000000 + i * 40000, num(o, "counter") + i)
    struct.pack_into("<BBBB", d, 20, 0x93, 4, num(o, "preset"), 6)
    if liskor:
        struct.pack_into("<4f", d, 24, 301.25, 302.5, 303.75, 305.0)
        struct.pack_into("<ffII", d, 40, 78.5, float(o["hz"]), num(o, "count"), num(o, "period"))
    else:
        struct.pack_into("<HHH", d, 24, 0x0810, 0xFFFF, 0x0190)
        struct.pack_into("<fIII", d, 40, 78.5, num(o, "clock"), num(o, "count"), num(o, "period"))
    trig = [int(t, 0) for t in o["trigger"].split(",")]
    t = trig[i % len(trig)]
    struct.pack_into("<BBBBB", d, 56, t if not liskor else 5, 7, num(o, "flags58"), 0xEE, t if liskor else 0)
    struct.pack_into("<BHBBBIB", d, 61, num(o, "timeflags"), 200, 13, 14, 15, 123456, 24)
    struct.pack_into("<HIIB", d, 72, 0xBEEF, 1000, 2000, 0x17)
    struct.pack_into("<4H", d, 84, 11, 22, 33, 44)
    s = sum(struct.unpack_from("<47H", d, 0)) & 0xFFFF
    struct.pack_into("<H", d, 94, s ^ num(o, "badsum"))
    return bytes(d)


def zeph(o, i):
    d = bytearray(109)
    trig = [int(t, 0) for t in o["trigger"].split(",")]
    dis = [int(t, 0) for t in o["disable"].split(",")]
    struct.pack_into("<HIQQHHHH", d, 0, 109, 3, 132000000000000000 + i * 40000, 0x1_0000_0000 + num(o, "counter") + i,
                     4, 3, 9, num(o, "preset"))
    struct.pack_into("<f4ffff", d, 30, 78.5, 301.25, 302.5, 303.75, 305.0, 40e6, 100.0, 99.9)
    struct.pack_into("<BBBBBBBB", d, 62, 5, 1, dis[i % len(dis)], 6, 1, 1, trig[i % len(trig)], num(o, "timeflags"))
    struct.pack_into("<HBBBIB", d, 70, 200, 13, 14, 15, 123456, 24)
    struct.pack_into("<HIIBBB4H", d, 80, 0xBEEF, 1000, 2000, 1, 1, 5, 11, 22, 33, 44)
    d[101:109] = b"\x99" * 8  # reserved: carried, never read
    return bytes(d)


def rows(w):
    return -(-96 // (2 * w))


def frame(kind, w, h, o, i=0):
    px = pixels(w, h, num(o, "first"), 7 + i)
    if kind == "solvad":
        row = bytearray(2 * w)
        hdr = qorn(o, i, False)
        n = min(96, len(row))
        row[:n] = hdr[:n]
        return px + bytes(row)
    if kind == "qorn":
        tail = bytearray(rows(w) * 2 * w)
        tail[:96] = qorn(o, i, True)
        return px + bytes(tail)
    return px + b"ZEPH" + zeph(o, i)


def trunc_bits(v):
    v = float(v)
    if v != v or v >= 2**31 or v <= -(2**31) - 1:
        return 0x80000000
    return int(v) & 0xFFFFFFFF


def solvad_record(o, w):
    # A row narrower than 48 pixels holds only the start of the header; the rest reads 0.
    full = qorn(o, 0, False)
    n = min(96, 2 * w)
    d = full[:n] + bytes(96 - n)
    u = lambda fmt, off: struct.unpack_from("<" + fmt, d, off)[0]
    k = f32(u("I", 44))
    ticks = f32((u("I", 48) + 1) & 0xFFFFFFFF)
    it = ticks / (k * f32(1e6)) * f32(1e6)
    rate = k * f32(1e6) / f32(u("I", 52))
    s58, tf = d[58], d[61]
    return dict(flags=1 | (2 if s58 & 2 else 0), timestamp=u("Q", 8), frameCounter=u("I", 16), numPresets=d[21],
                videoPreset=(d[20] & 15) + 1, videoPresetHigh=d[20] >> 4, presetNumber=d[22] + 1,
                detectorTemp=d[40:44].hex(), sensorTemp0=fbits(sensor(u("H", 28))),
                sensorTemp1=fbits(sensor(u("H", 24))), sensorTemp2=fbits(0), sensorTemp3=fbits(0),
                masterClock=fbits(k), integrationTime=trunc_bits(it), frameRate=fbits(rate), filterPosition=d[57],
                externalTrigger=s58 & 1, dataDisable=(s58 >> 2) & 1, pageIndex=d[23], lensChange=(s58 >> 3) & 1,
                inputSignalGrab=0, triggerInput=d[56], auxWord=u("h", 72), lockinPeriod=u("I", 74),
                lockinPhase=u("I", 78), lockinMin=d[82] & 1, lockinMax=(d[82] >> 1) & 1,
                signalNumber=(d[82] >> 2) & 7, lockinMean=",".join(str(u("H", 84 + 2 * i)) for i in range(4)),
                irigFlags=(tf & ~1) | (1 if num(o, "camirig") else 0), irigDay=u("h", 62), irigHour=d[64],
                irigMinute=d[65], irigSecond=d[66], irigSubsecond=u("I", 67), irigYear=d[71], intTimeCal=fbits(it))


def liskor_record(o, kind, high=0):
    if kind == "zeph":
        b = zeph(o, 0)
    else:
        q = qorn(o, 0, True)
        b = bytearray(109)
        lock = q[58] & 2
        clock = struct.unpack_from("<f", q, 44)[0]
        ticks = f32((num(o, "count") + 1) & 0xFFFFFFFF)
        it = ticks / f32(clock) * f32(1e6)
        rate = f32(clock) / f32(num(o, "period"))
        struct.pack_into("<HIQQHHHH", b, 0, 109, 1 | (2 if lock else 0), struct.unpack_from("<Q", q, 8)[0],
                         high | struct.unpack_from("<I", q, 16)[0], q[21], q[20] & 15, q[20] >> 4, q[22])
        b[30:34] = q[40:44]
        b[34:50] = q[24:40]
        b[50:54] = q[44:48]
        struct.pack_into("<ff", b, 54, it, rate)
        b[62:69] = bytes([q[56], q[58] & 1, (q[58] >> 2) & 1, q[23], (q[58] >> 3) & 1, 0, q[60]])
        b[69:80] = q[61:72]
        if lock:
            struct.pack_into("<HIIBBB", b, 80, *struct.unpack_from("<HII", q, 72), q[82] & 1, (q[82] >> 1) & 1,
                             (q[82] >> 2) & 7)
            b[93:101] = q[84:92]
        b = bytes(b)
    u = lambda fmt, off: struct.unpack_from("<" + fmt, b, off)[0]
    it = u("f", 54)
    return dict(flags=u("I", 2), timestamp=u("Q", 6), frameCounter=u("Q", 14), numPresets=u("h", 22),
                videoPreset=u("h", 24), videoPresetHigh=u("h", 26), presetNumber=u("h", 28),
                detectorTemp=b[30:34].hex(), sensorTemp0=b[34:38].hex(), sensorTemp1=b[38:42].hex(),
                sensorTemp2=b[42:46].hex(), sensorTemp3=b[46:50].hex(), masterClock=b[50:54].hex(),
                integrationTime=trunc_bits(it), frameRate=b[58:62].hex(), filterPosition=b[62],
                externalTrigger=b[63], dataDisable=b[64], pageIndex=b[65], lensChange=b[66], inputSignalGrab=b[67],
                triggerInput=b[68], auxWord=u("h", 80), lockinPeriod=u("I", 82), lockinPhase=u("I", 86),
                lockinMin=b[90], lockinMax=b[91], signalNumber=b[92],
                lockinMean=",".join(str(u("H", 93 + 2 * i)) for i in range(4)), irigFlags=b[69], irigDay=u("h", 70),
                irigHour=b[72], irigMinute=b[73], irigSecond=b[74], irigSubsecond=u("I", 75), irigYear=b[79],
                intTimeCal=b[54:58].hex())


def main():
    mode, kind = sys.argv[1], sys.argv[2]
    w, h = int(sys.argv[3]), int(sys.argv[4])
    if mode == "frame":
        o = opts(sys.argv[5:])
        print(frame(kind, w, h, o).hex())
        rec = solvad_record(o, w) if kind == "solvad" else liskor_record(o, kind)
        for k, v in rec.items():
            print(k, v)
        return
    n = int(sys.argv[5])
    o = opts(sys.argv[6:])
    if kind == "zeph":
        frames = [frame("zeph", w, h, o, i) for i in range(n)]
        p = 2 * w * h
        chunk = b"".join(f[:p] for f in frames) + b"ZEPH" + b"".join(f[p + 4:] for f in frames)
        print(chunk.hex())
        for f in frames:
            print("-" if f[p + 4 + 64] else f.hex())
    else:
        frames = [frame(kind, w, h, o, i) for i in range(n)]
        print(b"".join(frames).hex())
        for f in frames:
            print(f.hex())


if __name__ == "__main__":
    main()
