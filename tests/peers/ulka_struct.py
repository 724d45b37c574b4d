"""SEQ-ULKA recordings written field by field from the block layout (apart from the
library), in either byte order.

usage: ulka_struct.py write DIR   writes the cases into DIR and prints one line per frame
                                  of the readable cases:
                                  "<case> <frame> <hex of the pixels as numpy reads them>"
       ulka_struct.py times       prints "<seconds> <ms word> Y M D h m s ms" for the time
                                  cases, from datetime
"""

import datetime
import struct
import sys

import numpy as np

HEADER, PARAMETERS, TIMING, TRAILER = 512, 4096, 502, 10
BLOCKS = HEADER + PARAMETERS + TIMING + TRAILER

TIME_CASES = [(0, 0), (21599, 999), (21600, 0), (1700021600, 250), (86400 * 365 + 21600, 0x12345),
              (951782400 + 21600, 7), (4294967295, 0xFFFF), (1234567890, 65536 + 500)]

# The values every frame of the main cases carries.
TEXTS = {30: ('ULKA Cam 640', 22), 52: ('SN12345', 10), 64: ('Lens 25mm', 22), 86: ('L-998', 10),
         132: ('Filter NB', 22), 154: ('F-7', 10), 100: ('unused text that is long', 22)}
FLOATS = {170: 14123.5, 174: 1428.25, 178: 1.0, 190: 0.0066, 194: -0.0127, 198: 0.0117, 202: -0.0067,
          206: 1.9, 210: 423.15, 214: 253.15}
DOUBLES = {2024: 295.5, 2032: 291.25, 2040: 0.95, 2048: 3.5, 2056: 0.875, 2064: 0.45}


def header(order, rows, cols, offsets, magic=None):
    h = bytearray(HEADER)
    h[0:5] = magic if magic is not None else (b'AI01\0' if order == '>' else b'DI01\0')
    h[5] = 0x77
    struct.pack_into(order + 'HH', h, 6, 0x0102, 0x0304)
    struct.pack_into(order + '4I', h, 10, *offsets)
    struct.pack_into(order + 'HH', h, 26, rows, cols)
    for at, (value, width) in TEXTS.items():
        h[at:at + width] = value.encode('latin-1')[:width].ljust(width, b'\0')
    struct.pack_into(order + 'H', h, 62, 0xBEEF)
    struct.pack_into(order + 'I', h, 96, 0xCAFEBABE)
    struct.pack_into(order + '3H', h, 164, 1, 2, 3)
    for at, value in FLOATS.items():
        struct.pack_into(order + 'f', h, at, value)
    struct.pack_into(order + '9I', h, 318, *range(100, 109))
    h[364:512] = bytes(range(148))
    return h


def parameters(order, count_offset):
    p = bytearray(PARAMETERS)
    struct.pack_into(order + '4H', p, 0, 9, 8, 7, 6)
    struct.pack_into(order + 'H', p, 2018, count_offset)
    for at, value in DOUBLES.items():
        struct.pack_into(order + 'd', p, at, value)
    struct.pack_into(order + '7H', p, 2072, *range(7))
    return p


def timing(order, seconds, ms):
    t = bytearray(TIMING)
    struct.pack_into(order + 'HHI', t, 0, 1, 2, 3)
    struct.pack_into(order + 'II', t, 8, seconds, ms)
    return t


def trailer(order):
    return struct.pack(order + '5H', 11, 12, 13, 14, 15)


def frame(order, rows, cols, pixels, layout='plain', seconds=1700021600, ms=250, count_offset=0xFFF0,
          magic=None, dims=None, pixel_offset=None):
    """One frame; layout 'plain' puts the blocks first and the pixels last, 'shuffled' the
    pixels right after the header and the other blocks after them, in another order."""
    n = 2 * rows * cols
    if layout == 'plain':
        offsets = [BLOCKS, HEADER, HEADER + PARAMETERS, HEADER + PARAMETERS + TIMING]
    else:
        offsets = [HEADER, HEADER + n + TRAILER + TIMING, HEADER + n + TRAILER, HEADER + n]
    if pixel_offset is not None:
        offsets[0] = pixel_offset
    size = n + BLOCKS
    f = bytearray(size)
    hr, hc = dims if dims is not None else (rows, cols)
    f[0:HEADER] = header(order, hr, hc, offsets, magic)
    for block, at in ((parameters(order, count_offset), offsets[1]), (timing(order, seconds, ms), offsets[2]),
                      (trailer(order), offsets[3])):
        f[at:at + len(block)] = block
    if offsets[0] + n <= size:
        f[offsets[0]:offsets[0] + n] = pixels.astype(order + 'u2').tobytes()
    return bytes(f)


def pixels(rows, cols, seed):
    return (np.arange(rows * cols, dtype=np.uint32).reshape(rows, cols) * 2654435761 + seed * 40503) % 65536


def write(directory):
    out = []

    def save(name, frames, arrays=None):
        with open(f'{directory}/{name}', 'wb') as f:
            f.write(b''.join(frames))
        for i, a in enumerate(arrays or []):
            out.append(f'{name} {i} {a.astype("<u2").tobytes().hex()}')

    rows, cols = 3, 5
    for order, name, layout in (('<', 'little.seq', 'plain'), ('>', 'big.seq', 'shuffled')):
        arrays = [pixels(rows, cols, s).astype(np.uint16) for s in range(3)]
        frames = [frame(order, rows, cols, a, layout, seconds=1700021600 + i, ms=250 + i)
                  for i, a in enumerate(arrays)]
        save(name, frames, arrays)
    one = pixels(rows, cols, 9).astype(np.uint16)
    save('badbyte.seq', [frame('>', rows, cols, one, magic=b'AI01\x01')])
    save('badchar.seq', [frame('<', rows, cols, one, magic=b'DI02\0')])
    save('short.seq', [b'DI01'])
    save('magiconly.seq', [b'DI01\0'])
    # A later frame whose magic says the other byte order: the file's order still holds.
    a = [pixels(rows, cols, s).astype(np.uint16) for s in (4, 5)]
    save('mixedmagic.seq', [frame('<', rows, cols, a[0]), frame('<', rows, cols, a[1], magic=b'AI01\0')], a)
    big = pixels(240, 320, 1).astype(np.uint16)
    three = b''.join(frame('<', 240, 320, big) for _ in range(3))
    save('frames3.seq', [three])
    save('frames3plus1.seq', [three, b'\0'])
    save('exchanged.seq', [frame('<', 240, 320, big), frame('<', 240, 320, big, dims=(320, 240)),
                           frame('<', 240, 320, big)])
    size = 2 * rows * cols + BLOCKS
    save('pixelspast.seq', [frame('<', rows, cols, one), frame('<', rows, cols, one, pixel_offset=size - 2)])
    save('pixelsfar.seq', [frame('<', rows, cols, one), frame('<', rows, cols, one, pixel_offset=0xFFFFFFFF)])
    # Frame 0's parameters block reaching into the next frame.
    f0 = bytearray(frame('<', rows, cols, one))
    struct.pack_into('<I', f0, 14, size - 100)
    save('blockpast.seq', [bytes(f0), frame('<', rows, cols, one)])
    # 65535 x 65535 frames: 2 x 65535^2 + 5120 is 5178 modulo 2^32.
    huge = bytearray(frame('<', 1, 1, np.zeros(1, np.uint16)))
    struct.pack_into('<HH', huge, 26, 65535, 65535)
    save('wrapped.seq', [bytes(huge) + bytes(5178 - len(huge))])
    # Time cases: one 1 x 1 frame each.
    save('times.seq', [frame('<', 1, 1, np.array([[i]], np.uint16), seconds=s, ms=m)
                       for i, (s, m) in enumerate(TIME_CASES)])
    print('\n'.join(out))


def times():
    epoch = datetime.datetime(1970, 1, 1)
    for s, m in TIME_CASES:
        t = epoch + datetime.timedelta(seconds=s - 21600)
        print(s, m, t.year, t.month, t.day, t.hour, t.minute, t.second, m & 0xFFFF)


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2])
    else:
        times()
