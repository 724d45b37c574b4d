"""ZRK recordings written field by field from the layout tables (apart from the library),
and ZRK files written by the library dumped the same way.

usage: zrk_struct.py write DIR   writes the cases into DIR and prints one line per frame:
                                 "<case> <frame> <hex of the pixels as numpy reads them>"
                                 (masked with 0x3FFF in paged files, in the frame order of
                                 the recording: a set's members merged by frame counter)
       zrk_struct.py dump FILE   prints "name value" lines of the header fields, the page
                                 records and every frame header of a written file
"""

import struct
import sys

import numpy as np

MAIN = 3476
PAGE = 332
IMAGE = 1016


def text(value, width):
    return value.encode('latin-1')[:width].ljust(width, b'\0')


def cal_words(cal):
    """block size, TypeID, Underflow, Overflow, TMin, TMax, C, D, F, E, B, A"""
    if cal is None:
        return struct.pack('<12I', *([0] * 12))
    return struct.pack('<4I8f', 52, cal['type'], cal.get('under', 100), cal.get('over', 16000),
                       cal.get('tmin', -20.0), cal['tmax'], 1.5, 2.5, 3.5, 4.5, 5.5, 6.5)


def main_header(sig=b'QOR', version='6.00', width=4, height=3, frames=1, pages=0, page_size=0, header_size=None,
                cal=None, stream_p2=0.25, int_time=0.002, period=0.02, bits=14, ppf=None, zero34=b'\0\0'):
    h = bytearray(MAIN)
    h[0:3] = sig
    h[3:5] = zero34
    h[5:10] = text(version, 5)
    h[10] = 0x1A
    if header_size is None:
        header_size = MAIN if pages < 2 else 3144 + PAGE * pages
    pixels = width * height if ppf is None else ppf
    struct.pack_into('<5I', h, 11, header_size, IMAGE, IMAGE // 2 + pixels, pixels, frames)
    struct.pack_into('<hBB', h, 35, 2021, 14, 7)  # year, day, month
    h[44:64] = text('Cam TQ', 20)
    h[64:84] = text('Lens 50 mm', 20)
    h[84:104] = text('Filter F1', 20)
    h[104:124] = text('X' * 20, 20)  # a text that fills its field
    struct.pack_into('<4I', h, 188, 0x11, 0x22, 0x33, 0x44)
    h[220:231] = text('SN123456789', 11)
    struct.pack_into('<I', h, 239, 0xCAFEBABE)
    struct.pack_into('<3H', h, 377, width, height, bits)
    h[397] = 0x5A
    struct.pack_into('<2f', h, 403, period, int_time)
    struct.pack_into('<H', h, 557, 0xBEEF)
    h[1663:1683] = text('second', 20)
    h[2408:2410] = b'\x01\x02'
    h[2414:2416] = b'\x03\x04'
    struct.pack_into('<HI', h, 2935, pages, page_size)
    struct.pack_into('<f', h, 3024, stream_p2)
    h[3028:3076] = cal_words(cal)
    return h


def page_record(int_time, cal, filt='Page filter', stream_p2=0.75):
    p = bytearray(PAGE)
    p[0:20] = text(filt, 20)
    struct.pack_into('<f', p, 276, int_time)
    p[280:328] = cal_words(cal)
    struct.pack_into('<f', p, 328, stream_p2)
    return p


def frame_header(page=1, counter=0, int_time=0.002, irig=None, lockin_min=0, seed=0):
    f = bytearray(IMAGE)
    f[80:84] = bytes([34, 12, 56, 7])  # minute, hour, hundredths, second
    f[160] = 8  # thousandths
    struct.pack_into('<H', f, 161, 321)
    struct.pack_into('<5f', f, 228, 300.5 + seed, 301.25, 302.0, 303.5, 304.75)
    struct.pack_into('<HII', f, 248, 0x1234 + seed, 50000, 123)
    f[258] = 1  # lockinMax
    f[259] = lockin_min
    f[260] = 9
    struct.pack_into('<4H', f, 261, 10 + seed, 20, 30, 40)
    f[277] = page
    struct.pack_into('<fQB', f, 288, int_time, counter, 3)
    struct.pack_into('<Q', f, 301, 0x0102030405060708)
    if irig is not None:
        flags, day, year = irig
        struct.pack_into('<BHBBBIB', f, 309, flags, day, 13, 14, 15, 654321, year)
    return f


def pixels(count, seed):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 65536, size=count, dtype=np.uint16)


CAL400 = dict(type=2, tmax=400.0, under=1000, over=0x12345)
CAL300 = dict(type=3, tmax=300.0, under=2000, over=15000)


def recording(header, pages, frames, width, height, trim=0, seed=1):
    """frames: list of frame-header kwargs; returns the bytes and the pixel arrays"""
    data = bytearray(header)
    for p in pages:
        data += p
    values = []
    for i, kw in enumerate(frames):
        v = pixels(width * height, seed * 100 + i)
        data += frame_header(seed=i, **kw) + v.astype('<u2').tobytes()
        values.append(v)
    if trim:
        data = data[:len(data) - trim]
    return bytes(data), values


def numpy_frames(data, width, height, count, paged):
    """Reads the frames back from the bytes alone, as a second reader would."""
    header_size, image_size, words, ppf = struct.unpack_from('<4I', data, 11)
    if ppf != width * height:  # the reader's correction
        words = image_size // 2 + width * height
    out = []
    for i in range(count):
        start = header_size + i * words * 2 + image_size
        v = np.frombuffer(data, dtype='<u2', count=width * height, offset=start)
        out.append(v & 0x3FFF if paged else v)
    return out


def write(folder):
    w, h = 4, 3
    lines = []

    def put(name, data):
        with open('%s/%s' % (folder, name), 'wb') as f:
            f.write(data)

    def emit(case, frames):
        for i, v in enumerate(frames):
            lines.append('%s %d %s' % (case, i, v.astype('<u2').tobytes().hex()))

    # Version 5: pages and page numbers are ignored.
    data, _ = recording(main_header(version='5.00', frames=3, pages=3, page_size=PAGE, header_size=MAIN), [],
                        [dict(page=2, counter=i) for i in range(3)], w, h)
    put('v5.zrk', data)
    emit('v5', numpy_frames(data, w, h, 3, False))

    # Three pages with records: page 0 calibrated from the main header (TMax 400), page 1
    # TMax 300, page 2 TypeID 4; page numbers 1, 2, 3, 0, 5, 2.
    frames = [dict(page=1, counter=0, int_time=0.001), dict(page=2, counter=1, int_time=0.003, irig=(1, 200, 21)),
              dict(page=3, counter=2, irig=(5, 201, 21)), dict(page=0, counter=3, lockin_min=2),
              dict(page=5, counter=4), dict(page=2, counter=5), dict(page=200, counter=6)]
    header = main_header(frames=len(frames), pages=3, page_size=PAGE, cal=CAL400, int_time=0.001)
    data, _ = recording(header, [page_record(0.003, CAL300), page_record(0.004, dict(type=4, tmax=500.0))], frames,
                        w, h)
    put('paged3.zrk', data)
    emit('paged3', numpy_frames(data, w, h, len(frames), True))
    put('paged3.inc', b'HdSize auto\nIHFOV 0.0125\nIVFOV 0.00875 mrad\nDATA\n')
    put('paged3.skvset', b'<settings unit="C"/>\n')

    # Two pages, page 1 with TypeID 7 and a nonzero block size; no page records read
    # (headerSize 3476), so both pages take the main header's block.
    frames = [dict(page=1, counter=0), dict(page=2, counter=1)]
    header = main_header(frames=2, pages=2, page_size=PAGE, header_size=MAIN, cal=dict(type=7, tmax=300.0))
    data, _ = recording(header, [], frames, w, h)
    put('type7.zrk', data)
    emit('type7', numpy_frames(data, w, h, 2, True))
    put('type7.inc', b'HdSize auto\nIHFOV 0.5\nDATA\n')

    # Equal TMax on two pages, integration times 1 ms and 2 ms.
    frames = [dict(page=1, counter=0, int_time=0.001), dict(page=2, counter=1, int_time=0.002)]
    header = main_header(frames=2, pages=2, page_size=PAGE, cal=dict(type=2, tmax=350.0, under=5, over=6))
    data, _ = recording(header, [page_record(0.002, dict(type=3, tmax=350.0, under=7, over=8))], frames, w, h)
    put('equal.zrk', data)
    put('equal.inc', b'HdSize auto\nIHFOV wide\nIVFOV 0.5\nDATA\n')

    # A set of members _1 and _3 whose counters interleave, with a tie (2) going to _1.
    m1, _ = recording(main_header(frames=3, cal=CAL400), [], [dict(counter=c, page=7) for c in (0, 2, 4)], w, h, seed=2)
    m3, _ = recording(main_header(frames=3, cal=CAL300, int_time=0.004), [],
                      [dict(counter=c, page=7) for c in (1, 2, 5)], w, h, seed=3)
    put('set_1.zrk', m1)
    put('set_3.zrk', m3)
    f1 = numpy_frames(m1, w, h, 3, False)
    f3 = numpy_frames(m3, w, h, 3, False)
    merged = sorted([(c, 0, i) for i, c in enumerate((0, 2, 4))] + [(c, 2, i) for i, c in enumerate((1, 2, 5))])
    emit('set', [(f1 if k == 0 else f3)[i] for _, k, i in merged])
    put('set.inc', b'HdSize auto\nIHFOV 1.5\nIVFOV 2.25\nDATA\n')

    # A set whose first member holds no frames.
    put('empty_1.zrk', bytes(main_header(frames=0)))
    data, _ = recording(main_header(frames=1), [], [dict(counter=0)], w, h)
    put('empty_2.zrk', data)

    # A file holding two of the 100 frames it claims, the second cut inside its pixels.
    data, _ = recording(main_header(frames=100), [], [dict(counter=0), dict(counter=1)], w, h, trim=3)
    put('short.zrk', data)
    emit('short', numpy_frames(data, w, h, 1, True))

    # significantBits 0 and a pixelsPerFrame that disagrees with the image size.
    data, _ = recording(main_header(frames=2, bits=0, ppf=999), [], [dict(counter=0), dict(counter=1)], w, h)
    put('mismatch.zrk', data)
    emit('mismatch', numpy_frames(data, w, h, 2, True))

    # A count of 2^32 - 1 frames in a file of three.
    data, _ = recording(main_header(frames=0xFFFFFFFF), [], [dict(counter=i) for i in range(3)], w, h)
    put('forged.zrk', data)

    # Not ZRK files: nonzero fourth and fifth bytes, another signature, four bytes.
    put('byte3.zrk', bytes(main_header(zero34=b'\1\0')))
    put('byte4.zrk', bytes(main_header(zero34=b'\0\1')))
    put('other.zrk', bytes(main_header(sig=b'ZRX')))
    put('tiny.zrk', b'QOR\0')
    for sig in (b'ZRK', b'ZRL'):
        put('sig_%s.zrk' % sig.decode(), bytes(main_header(sig=sig, frames=0)))
    print('\n'.join(lines))


FRAME_FIELDS = [('minute', 80, 'B'), ('hour', 81, 'B'), ('hundredths', 82, 'B'), ('second', 83, 'B'),
                ('thousandths', 160, 'B'), ('microsecond', 161, 'H'), ('detectorTemp', 228, 'f'),
                ('sensorTemp0', 232, 'f'), ('sensorTemp1', 236, 'f'), ('sensorTemp2', 240, 'f'),
                ('sensorTemp3', 244, 'f'), ('frameWord16', 248, 'H'), ('lockinPeriod', 250, 'I'),
                ('lockinPhase', 254, 'I'), ('lockinMax', 258, 'B'), ('lockinMin', 259, 'B'),
                ('signalNumber', 260, 'B'), ('lockinMean0', 261, 'H'), ('lockinMean3', 267, 'H'),
                ('pageNumber', 277, 'B'), ('value278', 278, 'I'), ('width', 284, 'H'), ('height', 286, 'H'),
                ('integrationTime', 288, 'f'), ('frameCounter', 292, 'Q'), ('pageIndex', 300, 'B'),
                ('frameWord64', 301, 'Q'), ('timeFlags', 309, 'B'), ('dayOfYear', 310, 'H'), ('irigHour', 312, 'B'),
                ('irigMinute', 313, 'B'), ('irigSecond', 314, 'B'), ('irigMicroseconds', 315, 'I'),
                ('irigYear', 319, 'B')]
FRAME_NAMED = set()
for _, o, c in FRAME_FIELDS:
    FRAME_NAMED.update(range(o, o + struct.calcsize(c)))
FRAME_NAMED.update(range(261, 269))

MAIN_FIELDS = [('headerSize', 11, 'I'), ('imageHeaderSize', 15, 'I'), ('frameWords', 19, 'I'),
               ('pixelsPerFrame', 23, 'I'), ('numFrames', 27, 'I'), ('zero31', 31, 'I'), ('year', 35, 'h'),
               ('day', 37, 'B'), ('month', 38, 'B'), ('minute', 39, 'B'), ('hour', 40, 'B'),
               ('hundredths', 41, 'B'), ('second', 42, 'B'), ('thousandths', 43, 'B'), ('f141', 141, 'f'),
               ('f145', 145, 'f'), ('f149', 149, 'f'), ('f170', 170, 'f'), ('f184', 184, 'f'),
               ('cameraValues0', 188, 'I'), ('cameraValues3', 200, 'I'), ('f204', 204, 'f'), ('f208', 208, 'f'),
               ('f212', 212, 'f'), ('f216', 216, 'f'), ('cameraWord', 239, 'I'), ('u243', 243, 'I'),
               ('u247', 247, 'H'), ('f365', 365, 'f'), ('f369', 369, 'f'), ('width', 377, 'H'), ('height', 379, 'H'),
               ('significantBits', 381, 'H'), ('u383', 383, 'H'), ('cameraByte', 397, 'B'),
               ('framePeriod', 403, 'f'), ('integrationTime', 407, 'f'), ('u411', 411, 'H'),
               ('headerWord16', 557, 'H'), ('u1919', 1919, 'B'), ('u1920', 1920, 'I'), ('u1924', 1924, 'B'),
               ('u2073', 2073, 'I'), ('u2077', 2077, 'I'), ('u2082', 2082, 'I'), ('u2086', 2086, 'I'),
               ('u2091', 2091, 'I'), ('u2095', 2095, 'I'), ('u2100', 2100, 'I'), ('u2131', 2131, 'I'),
               ('u2135', 2135, 'I'), ('u2139', 2139, 'B'), ('u2145', 2145, 'H'), ('u2403', 2403, 'B'),
               ('u2404', 2404, 'I'), ('cameraFlags1', 2408, 'H'), ('cameraFlags2', 2414, 'H'), ('u2416', 2416, 'B'),
               ('u2437', 2437, 'I'), ('numPages', 2935, 'H'), ('pageHeaderSize', 2937, 'I'),
               ('StreamP2', 3024, 'f'), ('blockSize', 3028, 'I'), ('TypeID', 3032, 'I'), ('Underflow', 3036, 'I'),
               ('Overflow', 3040, 'I'), ('TMin', 3044, 'f'), ('TMax', 3048, 'f'), ('C', 3052, 'f'),
               ('D', 3056, 'f'), ('F', 3060, 'f'), ('E', 3064, 'f'), ('B', 3068, 'f'), ('A', 3072, 'f')]
MAIN_TEXTS = [('signature', 0, 3), ('version', 5, 5), ('cameraName', 44, 20), ('lensName', 64, 20),
              ('filterName', 84, 20), ('extraName', 104, 20), ('cameraSerial', 220, 11), ('secondName', 1663, 20)]


def value(data, offset, code):
    v = struct.unpack_from('<' + code, data, offset)[0]
    return repr(v) if code == 'f' else str(v)


def dump(path):
    data = open(path, 'rb').read()
    print('size', len(data))
    named = set(range(3, 5)).union([10])
    for name, o, c in MAIN_FIELDS:
        print(name, value(data, o, c))
        named.update(range(o, o + struct.calcsize(c)))
    named.update(range(188, 204))
    for name, o, n in MAIN_TEXTS:
        print(name, data[o:o + n].rstrip(b'\0').decode('latin-1') or '-')
        named.update(range(o, o + n))
    print('zero34', data[3] | data[4], 'endOfText', data[10])
    # Every byte of the main header that no field names is zero.
    print('mainStray', sum(1 for i in range(MAIN) if i not in named and data[i] != 0))
    header_size, image_size, words, ppf, frames = struct.unpack_from('<5I', data, 11)
    pages = (header_size - 3144) // PAGE if header_size != MAIN else 1
    for k in range(1, pages):
        o = MAIN + (k - 1) * PAGE
        rec = data[o:o + PAGE]
        print('page%d.filterName' % k, rec[0:20].rstrip(b'\0').decode('latin-1') or '-')
        print('page%d.integrationTime' % k, value(rec, 276, 'f'))
        print('page%d.words' % k, ' '.join(value(rec, 280 + 4 * i, 'f' if i >= 4 else 'I') for i in range(12)))
        print('page%d.StreamP2' % k, value(rec, 328, 'f'))
        print('page%d.stray' % k, sum(1 for i in range(20, 276) if rec[i] != 0))
    for i in range(frames):
        o = header_size + i * words * 2
        f = data[o:o + image_size]
        for name, off, c in FRAME_FIELDS:
            print('frame%d.%s' % (i, name), value(f, off, c))
        print('frame%d.stray' % i, sum(1 for j in range(len(f)) if j not in FRAME_NAMED and f[j] != 0))
        px = np.frombuffer(data, dtype='<u2', count=ppf, offset=o + image_size)
        print('frame%d.pixels' % i, px.astype('<u2').tobytes().hex())


if sys.argv[1] == 'write':
    write(sys.argv[2])
else:
    dump(sys.argv[2])
