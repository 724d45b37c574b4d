"""SEQ-KQE-OST recordings written field by field from the Ostrel header layout (apart from
the library): a KQE container (kqe_layout.py) whose frames entry holds 568-byte headers,
each followed by the stored image, in either byte order.

usage: kqeost_struct.py write DIR   writes the cases into DIR and prints one line per frame
                                    of the readable cases:
                                    "<case> <frame> <hex of the window as numpy reads it>"
       kqeost_struct.py records     prints what the headers give the Brevix records, floats
                                    by their bits: "cal" and the factory calibration's 21
                                    fields in order, "params" and the 8 object parameters
                                    (emissivity, distance, reflected, atmosphere, optics
                                    temperature and transmission, estimated transmission,
                                    humidity)
       kqeost_struct.py times       prints "<seconds> <milliseconds> Y M D h m s ms" for the
                                    time cases, from datetime
"""

import datetime
import struct
import sys

import numpy as np

import kqe_layout

HEADER = 568
DATA = 64 + 32 * 4  # the frames' data behind a four-slot index

CAMERA = {112: ('Ostrel 320', 21), 133: ('OP-1234', 10), 143: ('CS-55', 10), 153: ('Lens 18', 11),
          164: ('LP-9', 10), 174: ('LS-2', 10), 188: ('Filter LW', 11), 199: ('FP-7', 10),
          209: ('FS-3', 11)}
PLANCK = (14123.5, 1428.25, 1.0, 0.0066, -0.0127, 0.0117, -0.0067, 1.9, 423.15, 253.15)
OBJECT = (0.95, 3.5, 291.25, 295.5, 0.45)  # emissivity, distance, reflected, atmosphere, humidity
COUNT_OFFSET, GAIN, NONLINEAR_COEF, LOW, HIGH, NONLINEAR_REF = -7, 2.0, 0.00125, 100, 16000, -2


def header(order, row_length, window, frame_number=1000, seconds=1700000000, ms=250):
    """One frame's header; window is (firstColumn, firstRow, lastColumn, lastRow)."""
    fc, fr, lc, lr = window
    h = bytearray(HEADER)
    # Geometry: the byte-order word 2 in the record's own order.
    struct.pack_into(order + '10H', h, 0, 2, row_length, 4, 6, 8, fc, lc, fr, lr, 18)
    h[20:44] = bytes(range(20, 44))
    struct.pack_into(order + '3fI2f', h, 44, *OBJECT[:3], 0xA1B2C3D4, *OBJECT[3:])
    struct.pack_into(order + '10f', h, 68, *PLANCK)
    struct.pack_into(order + 'H', h, 108, 0x4142)
    for at, (text, width) in CAMERA.items():
        h[at:at + width] = text.encode().ljust(width, b'\0')
    struct.pack_into(order + 'I', h, 184, 0x0A0B0C0D)
    struct.pack_into(order + '2H', h, 220, 0x5152, 0x5354)
    # Adjustment: countOffset -7, gain 2.0; nonLinearRef -2 (0xFF 0xFE big-endian) right
    # before a 32-bit field whose bytes are its own.
    struct.pack_into(order + 'if2If', h, 268, COUNT_OFFSET, GAIN, 8, 12, NONLINEAR_COEF)
    struct.pack_into(order + '3Hh', h, 288, LOW, HIGH, 0x2424, NONLINEAR_REF)
    struct.pack_into(order + '3I', h, 296, 0x11223344, 32, 36)
    struct.pack_into(order + '2I2H', h, 348, 1, 2, 3, 4)
    struct.pack_into(order + '2I2H', h, 392, seconds, ms, 7, 9)
    struct.pack_into(order + 'I2H', h, 420, 0x28282828, 32, 34)
    struct.pack_into(order + '58H', h, 428, *range(58))
    struct.pack_into(order + '3I4HI', h, 544, frame_number, 4, 8, 12, 14, 16, 18, 20)
    return bytes(h)


def stored(rows, row_length, seed):
    return ((np.arange(rows * row_length, dtype=np.uint64).reshape(rows, row_length) * 2654435761 + seed * 40503)
            % 65536).astype(np.uint16)


def element(order, row_length, window, seed, size=None, **fields):
    """A frame's element and the window numpy cuts from its stored image."""
    fc, fr, lc, lr = window
    rows = max(lr, fr) + 1
    image = stored(rows, row_length, seed)
    data = header(order, row_length, window, **fields) + image.astype(order + 'u2').tobytes()
    if size is not None:
        data = data[:size].ljust(size, b'\0')
    return data, image[fr:lr + 1, fc:lc + 1]


def container(elements, element_size, count, subtype=3, version=100, order='>', extra=b''):
    data = b''.join(elements) + extra
    layout = {"order": order, "creator": "ostrel", "version": 100, "indexOffset": 64, "indexSlots": 4,
              "nextId": 3, "word52": 0, "size": DATA + len(data),
              "slots": [{"type": 14, "subtype": 0, "version": 100, "id": 1, "offset": DATA, "elementSize": 0,
                         "aux": 0, "count": 0},
                        {"type": 1, "subtype": subtype, "version": version, "id": 2, "offset": DATA,
                         "elementSize": element_size, "aux": 0, "count": count}],
              "blobs": [{"offset": DATA, "hex": data.hex()}] if data else []}
    return kqe_layout.write(layout)


def write(directory):
    out = []

    def save(name, frames, element_size, count, windows=None, **kw):
        with open(f'{directory}/{name}', 'wb') as f:
            f.write(container(frames, element_size, count, **kw))
        for i, w in enumerate(windows or []):
            if w is not None:
                out.append(f'{name} {i} {w.astype("<u2").tobytes().hex()}')

    def frames(order, row_length, windows, n, size=None, **fields):
        made = [element(order, row_length, windows[i % len(windows)], i, size,
                        frame_number=1000 + i, seconds=1700000000 + i, ms=250 + i, **fields) for i in range(n)]
        return [m[0] for m in made], [m[1] for m in made]

    # The stored rows 640 pixels long, the window (10, 20) to (329, 259): 320 x 240.
    wide = (10, 20, 329, 259)
    size = HEADER + 2 * 640 * 260
    e, w = frames('>', 640, [wide], 2)
    save('window.kqe', e, size, 2, w)
    # Little-endian headers, elements longer than their frames.
    small = (1, 1, 4, 2)
    size = HEADER + 2 * 6 * 3 + 10
    e, w = frames('<', 6, [small], 3, size)
    save('little.kqe', e, size, 3, w)
    e, w = frames('>', 6, [small], 3, size)
    save('big.kqe', e, size, 3, w)
    # Whole rows: the image follows the header directly (first row 0), or from a later
    # row; one frame counted as 0 in an entry of subtype 0.
    size = HEADER + 2 * 5 * 3
    e, w = frames('<', 5, [(0, 0, 4, 2)], 1)
    save('plain.kqe', e, size, 0, w, subtype=0)
    e, w = frames('>', 4, [(0, 1, 3, 2)], 2)
    save('rows.kqe', e, HEADER + 2 * 4 * 3, 2, w)
    e, w = frames('<', 5, [(0, 0, 4, 2)], 1)
    save('v99.kqe', e, size, 1, subtype=0, version=99)
    save('subtype1.kqe', e, size, 1, subtype=1)
    save('littlecontainer.kqe', e, size, 1, order='<')
    # Windows that would read other bytes than their frame's.
    size = HEADER + 2 * 6 * 3
    for name, window in (('reversed.kqe', (4, 1, 1, 2)), ('rowsreversed.kqe', (1, 2, 4, 1)),
                         ('outside.kqe', (1, 1, 6, 2)), ('pastelement.kqe', (0, 0, 5, 3))):
        e, _ = frames('<', 6, [window], 2, size)
        save(name, e, size, 2)
    # A later frame of another window size, one whose window leaves its rows.
    e, w = frames('>', 6, [small, (1, 1, 3, 2), small, (3, 1, 6, 2)], 4, size)
    save('later.kqe', e, size, 4, [w[0], None, w[2], None])
    # Five frames announced, two and a half held.
    e, w = frames('<', 6, [small], 3, size)
    data = b''.join(e)[:size * 5 // 2]
    save('cut.kqe', [data], size, 5, w[:2])
    # Elements too short for a header.
    save('short.kqe', [b'\0' * 1000], 500, 2)
    print('\n'.join(out))


# Seconds since 1970 and the millisecond word, which is added whole however large.
TIME_CASES = [(0, 0), (1700000000, 250), (1700000000, 999), (1700000000, 1000), (951782400, 86400000),
              (4294967295, 4294967295), (1234567890, 123456)]


def times():
    epoch = datetime.datetime(1970, 1, 1)
    for s, ms in TIME_CASES:
        t = epoch + datetime.timedelta(seconds=s, milliseconds=ms)
        print(s, ms, t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000)


def bits(value):
    return struct.unpack('<I', struct.pack('<f', value))[0]


def records():
    # The camera counts at twice the calibration's resolution: offset and gain halved (the
    # offset toward zero), the non-linear form always on.
    f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]
    planck = [f32(v) for v in PLANCK]
    top, bottom = planck[8], planck[9]
    cal = ([bits(NONLINEAR_COEF), NONLINEAR_REF, int(COUNT_OFFSET / 2), bits(f32(GAIN) * 0.5), 1, LOW, HIGH] +
           [bits(v) for v in planck[:8]] + [bits(v) for v in (top, top, bottom, bottom, top, bottom)])
    e, d, reflected, atmosphere, humidity = OBJECT
    params = [bits(v) for v in (e, d, reflected, atmosphere, 293.15, 0.92, 0.0, humidity)]
    print('cal', *cal)
    print('params', *params)


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2])
    elif sys.argv[1] == 'records':
        records()
    elif sys.argv[1] == 'times':
        times()
    else:
        sys.exit('unknown mode ' + sys.argv[1])
