# A model of the Tiberne frame header written from its table: one header byte in the low
# byte of each little-endian 16-bit word, two layouts by width (the narrow one puts the
# time, marker and temperature groups 45 words earlier). Commands:
#   encode WIDTH HEX FIELDS   the words of HEX with FIELDS written in; prints their hex
#   parse  WIDTH HEX          prints FIELDS as parsed from the words of HEX
#   frame  WIDTH HEIGHT W=V.. a frame of (HEIGHT + 1) x WIDTH words, zero but for the
#                             header words W set to V and pixel i of row 1 on = i * 7
# FIELDS: preset count counter saturated satpix control window resolution day hour
# minute second millisecond microsecond front airgap dewar (temperatures read as float.hex()
# text, printed as the hex of their single-precision bits).
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


SCALE = f32(2.4) / 1024.0


def shift(width):
    return 0 if width >= 96 else 45


def words_of(hexbuf):
    raw = bytes.fromhex(hexbuf)
    return list(struct.unpack('<%dH' % (len(raw) // 2), raw))


def put_low(w, i, v):
    w[i] = (w[i] & 0xFF00) | (v & 0xFF)


def trunc_i32(x):
    if not math.isfinite(x) or x >= 2**31 or x < -2**31:
        return -2**31
    return int(x)


def encode(width, w, f):
    put_low(w, 1, (f['preset'] << 4) & 0x30)
    for first, value in ((2, f['count']), (6, f['control']), (10, f['window'])):
        for k in range(4):
            put_low(w, first + k, value >> (8 * (3 - k)))
    put_low(w, 18, f['counter'] >> 8)
    put_low(w, 19, f['counter'])
    put_low(w, 20, f['resolution'])
    sat = f['satpix'] | (0x800000 if f['saturated'] else 0)
    put_low(w, 21, sat >> 16)
    put_low(w, 22, sat >> 8)
    put_low(w, 23, sat)
    s = shift(width)
    for k, v in enumerate((0, 0, 0, 0xC0, 0x0D)):
        put_low(w, 77 - s + k, v)
    for first, name in ((88, 'front'), (90, 'airgap'), (92, 'dewar')):
        code = trunc_i32((f[name] / 100.0 + 0.5) / 2.4 * 1024.0) & 0xFFFFFFFF
        put_low(w, first - s, code)
        put_low(w, first - s + 1, code >> 8)

    def digit(v, d):  # C's truncating division and remainder
        q = abs(v) // d * (1 if v >= 0 else -1)
        return int(math.fmod(q, 10))

    us, ms, day = f['microsecond'], f['millisecond'], f['day']
    pairs = [(digit(us, 1), digit(us, 10)), (digit(us, 100), digit(ms, 1)), (digit(ms, 10), digit(ms, 100)),
             (digit(f['second'], 1), digit(f['second'], 10)), (digit(f['minute'], 1), digit(f['minute'], 10)),
             (digit(f['hour'], 1), digit(f['hour'], 10)), (digit(day, 1), digit(day, 10)),
             (digit(day, 100), digit(day, 1000))]
    for k, (a, b) in enumerate(pairs):
        w[69 - s + k] = (b * 16 + a) & 0xFFFF
    return w


def parse(width, w):
    s = shift(width)
    low = lambda i: w[i] & 0xFF
    f = {}
    f['preset'] = (low(1) >> 4) & 3
    four = lambda i: (((w[i] * 256 + w[i + 1]) * 256 + w[i + 2]) * 256 + w[i + 3]) & 0xFFFFFFFF
    f['count'], f['control'], f['window'] = four(2), four(6), four(10)
    f['counter'] = (w[18] * 256) | w[19]
    f['resolution'] = w[20]
    f['satpix'] = ((w[21] & 0xF) << 16) | (w[22] << 8) | w[23]
    f['saturated'] = low(21) & 0x80
    v = ((w[76 - s] * 256) | w[75 - s]) & 0xFFFF
    weights = [1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800, 1000, 2000, 4000, 8000]
    day = sum(weights[b] for b in range(16) if (v >> b) & 1)
    if day >= 1234:
        day -= 1233
    f['day'] = min(day, 999)
    bcd = lambda i: (low(i) >> 4) * 10 + (low(i) & 0xF)
    f['hour'], f['minute'], f['second'] = bcd(74 - s), bcd(73 - s), bcd(72 - s)
    hi = lambda i: (low(i) >> 4) & 0xF
    lo = lambda i: low(i) & 0xF
    f['millisecond'] = hi(71 - s) * 100 + lo(71 - s) * 10 + hi(70 - s)
    f['microsecond'] = lo(70 - s) * 100 + hi(69 - s) * 10 + lo(69 - s)
    for first, name in ((88, 'front'), (90, 'airgap'), (92, 'dewar')):
        code = ((w[first - s + 1] & 0xF) << 8) | low(first - s)
        f[name] = f32((code * SCALE - 0.5) * 100.0)  # float constant, wide intermediates
    return f


NAMES = ['preset', 'count', 'counter', 'saturated', 'satpix', 'control', 'window', 'resolution', 'day', 'hour',
         'minute', 'second', 'millisecond', 'microsecond', 'front', 'airgap', 'dewar']
TEMPS = ('front', 'airgap', 'dewar')

cmd, args = sys.argv[1], sys.argv[2:]
if cmd == 'encode':
    width, w = int(args[0]), words_of(args[1])
    f = {n: (float.fromhex(v) if n in TEMPS else int(v)) for n, v in zip(NAMES, args[2:])}
    out = encode(width, w, f)
    print(struct.pack('<%dH' % len(out), *out).hex())
elif cmd == 'parse':
    width, w = int(args[0]), words_of(args[1])
    f = parse(width, w)
    print(' '.join(struct.pack('>f', f[n]).hex() if n in TEMPS else str(f[n]) for n in NAMES))
elif cmd == 'frame':
    width, height = int(args[0]), int(args[1])
    w = [0] * (width * (height + 1))
    for item in args[2:]:
        i, v = item.split('=')
        w[int(i)] = int(v, 0)
    for i in range(width * height):
        w[width + i] = (i * 7) & 0xFFFF
    print(struct.pack('<%dH' % len(w), *w).hex())
