# The source info payloads as Python's struct reads and writes them, written from the
# record's byte table. Every field is printed as "key value": integers in decimal, flags
# as their byte, floating-point values as the hexadecimal digits of their bits, texts and
# GUIDs as the hexadecimal digits of their bytes ("-" for an empty text).
#
#   read <payload>          reads a 2048-byte payload field by field
#   build <form> <payload>  writes a fixture and prints the fields it holds, where form is
#                           1536, stream-le, stream-be, stream0-le or stream0-be (stream0
#                           is payload version 0, with an old pixel-format number)
import struct
import sys

PARTS = ['camera', 'lens', 'filter', 'lensFilter']
# (key, width) of the text fields from offset 142 on.
TEXTS = []
for part in PARTS:
    name = 'cameraModel' if part == 'camera' else part
    TEXTS += [(name, 32), (part + 'PartNumber', 16), (part + 'Serial', 16)]
TEXTS.append(('classification', 32))

PRESET = [  # (key, format, offset in the 128-byte entry)
    ('available', 'B', 0), ('intTime', 'd', 1), ('intTimeValid', 'B', 9), ('frameRate', 'f', 10),
    ('frameRateValid', 'B', 14), ('numFrames', 'I', 15), ('calibrated', 'B', 19), ('minTemp', 'd', 20),
    ('maxTemp', 'd', 28),
]


def bits(fmt, value):
    code = {'d': 'Q', 'f': 'I'}[fmt]
    return '%0*x' % (struct.calcsize(code) * 2, struct.unpack('<' + code, struct.pack('<' + fmt, value))[0])


def text(raw):
    raw = raw.split(b'\0', 1)[0]
    return raw.hex() if raw else '-'


def show(fmt, value):
    if fmt in ('d', 'f'):
        return bits(fmt, value)
    if isinstance(value, bytes):
        return text(value)
    return str(value)


def read(path):
    data = open(path, 'rb').read()
    assert len(data) == 2048, len(data)
    out = []

    def field(key, fmt, offset):
        value = struct.unpack_from('<' + fmt, data, offset)[0]
        out.append((key, show(fmt, value)))

    field('size', 'I', 0)
    field('version', 'I', 4)
    field('adBits', 'i', 8)
    field('camera', '64s', 12)
    field('presetSequencing', 'B', 76)
    field('superframing', 'B', 77)
    field('abated', 'B', 78)
    field('dataType', 'B', 79)
    field('imageWidth', 'H', 80)
    field('imageHeight', 'H', 82)
    for i, side in enumerate(['left', 'top', 'right', 'bottom']):
        field('offset.' + side, 'i', 84 + 4 * i)
    field('interlaced', 'B', 100)
    out.append(('pixelType', data[101:117].hex()))
    field('adBitShift', 'i', 117)
    field('baseUnit', 'B', 121)
    field('baseTempType', 'B', 122)
    for i, key in enumerate(['frameWidth', 'frameHeight', 'packetWidth', 'packetHeight', 'numFramesPerPacket']):
        field(key, 'H', 123 + 2 * i)
    field('time', 'q', 133)
    field('timeValid', 'B', 141)
    at = 142
    for key, width in TEXTS:
        field(key, '%ds' % width, at)
        at += width
    assert at == 430
    field('bandpassStart', 'd', 430)
    field('bandpassEnd', 'd', 438)
    field('bandpassValid', 'B', 446)
    field('iHFov', 'd', 447)
    field('iVFov', 'd', 455)
    field('fovValid', 'B', 463)
    field('numPresets', 'B', 464)
    clean = not any(data[465:1024])
    for i in range(8):
        entry = 1024 + 128 * i
        for key, fmt, offset in PRESET:
            field('preset%d.%s' % (i, key), fmt, entry + offset)
        clean = clean and not any(data[entry + 36:entry + 128])
    out.append(('reservedZero', '1' if clean else '0'))
    for key, value in out:
        print(key, value)


# The sample a fixture holds; the texts of full field width have no terminator.
SAMPLE_TEXTS = {
    'cameraModel': b'M' * 32, 'cameraPartNumber': b'CP-1', 'cameraSerial': b'S0123456789ABCDE',
    'lens': b'25 mm', 'lensPartNumber': b'', 'lensSerial': b'L9',
    'filter': b'Narrow band', 'filterPartNumber': b'F-7', 'filterSerial': b'',
    'lensFilter': b'ND2', 'lensFilterPartNumber': b'LF', 'lensFilterSerial': b'LF-0001',
}
SAMPLE_TIME = 132537600000000000 + 12345670  # 100-ns ticks, whole microseconds
SAMPLE_GUID = bytes(range(0x10, 0x20))
YUY2 = bytes.fromhex('2c3c98300664a54183dec5607b7a23a5')  # the pixel type of the code "YUY2"


def preset_values(i):
    return {'available': i % 2, 'intTime': 0.25 * (i + 1), 'intTimeValid': 1, 'frameRate': 30.0 + i,
            'frameRateValid': i % 2, 'numFrames': 1000 + i, 'calibrated': 1 - i % 2,
            'minTemp': -20.0 - i, 'maxTemp': 150.5 + i}


def build_1536(path):
    data = bytearray(1536)
    struct.pack_into('<IIi', data, 0, 1536, 0x10005, 14)
    data[12:12 + 64] = b'C' * 64
    struct.pack_into('<BBBBHH', data, 76, 1, 0, 1, 8, 640, 512)
    struct.pack_into('<iiii', data, 84, -3, 4, 643, 516)
    data[100] = 1
    data[101:117] = SAMPLE_GUID
    struct.pack_into('<iBBHHHHHqB', data, 117, -2, 5, 2, 640, 513, 1280, 1026, 4, SAMPLE_TIME, 1)
    at = 142
    for key, width in TEXTS:
        value = SAMPLE_TEXTS.get(key, b'Secret')
        data[at:at + len(value)] = value
        at += width
    struct.pack_into('<ddBddB', data, 430, 7.5, 13.25, 1, 1250.0, 1249.5, 1)
    data[464] = 7  # not part of this form
    for i in range(4):
        p = preset_values(i)
        for key, fmt, offset in PRESET:
            struct.pack_into('<' + fmt, data, 1024 + 128 * i + offset, p[key])
    open(path, 'wb').write(bytes(data))
    expected = [('adBits', '14'), ('camera', (b'C' * 64).hex()), ('presetSequencing', '1'), ('superframing', '0'),
                ('abated', '1'), ('dataType', '8'), ('imageWidth', '640'), ('imageHeight', '512'),
                ('offset.left', '-3'), ('offset.top', '4'), ('offset.right', '643'), ('offset.bottom', '516'),
                ('interlaced', '1'), ('pixelType', SAMPLE_GUID.hex()), ('adBitShift', '-2'), ('baseUnit', '5'),
                ('baseTempType', '2'), ('frameWidth', '640'), ('frameHeight', '513'), ('packetWidth', '1280'),
                ('packetHeight', '1026'), ('numFramesPerPacket', '4'), ('time', str(SAMPLE_TIME)),
                ('timeValid', '1')]
    expected += [(key, text(SAMPLE_TEXTS.get(key, b'Secret'))) for key, _ in TEXTS]
    expected += [('bandpassStart', bits('d', 7.5)), ('bandpassEnd', bits('d', 13.25)), ('bandpassValid', '1'),
                 ('iHFov', bits('d', 1250.0)), ('iVFov', bits('d', 1249.5)), ('fovValid', '1'), ('numPresets', '4')]
    for i in range(8):
        p = preset_values(i) if i < 4 else {key: 0 for key, _, _ in PRESET}
        expected += [('preset%d.%s' % (i, key), show(fmt, p[key])) for key, fmt, _ in PRESET]
    return expected


def build_stream(path, order, version0):
    o = order
    out = bytearray()

    def put(fmt, *values):
        out.extend(struct.pack(o + fmt, *values))

    def put_text(value):
        put('I', len(value))
        out.extend(value)

    put('i', 12)
    put_text(b'Stream camera, longer than sixty-four characters would ever fit a packed field')
    put('BB', 1, 2)  # any byte but 0 is set
    put('B', 9)
    put('HH', 320, 256)
    put('iiii', 10, 20, 266, 330)  # top, left, bottom, right
    put('B', 0)
    if version0:
        put('I', 0x32595559)  # "YUY2"
    else:
        d1, d2, d3 = struct.unpack('<IHH', SAMPLE_GUID[:8])
        put('IHH', d1, d2, d3)
        out.extend(SAMPLE_GUID[8:])
    put('i', 3)
    put('BB', 4, 3)
    put('HHHHH', 320, 257, 640, 514, 2)
    put('q', SAMPLE_TIME)
    put('B', 1)
    for key, _ in TEXTS[:12]:
        put_text(SAMPLE_TEXTS[key])
    for i in range(4):
        p = preset_values(i)
        put('BdBfBIBdd', *[p[key] for key, _, _ in PRESET])
    open(path, 'wb').write(bytes(out))
    expected = [('adBits', '12'),
                ('camera', b'Stream camera, longer than sixty-four characters would ever fit a packed field'.hex()),
                ('presetSequencing', '1'), ('superframing', '1'), ('dataType', '9'), ('imageWidth', '320'),
                ('imageHeight', '256'), ('offset.top', '10'), ('offset.left', '20'), ('offset.bottom', '266'),
                ('offset.right', '330'), ('interlaced', '0'),
                ('pixelType', (YUY2 if version0 else SAMPLE_GUID).hex()), ('adBitShift', '3'), ('baseUnit', '4'),
                ('baseTempType', '3'), ('frameWidth', '320'), ('frameHeight', '257'), ('packetWidth', '640'),
                ('packetHeight', '514'), ('numFramesPerPacket', '2'), ('time', str(SAMPLE_TIME)),
                ('timeValid', '1'), ('classification', '-'), ('numPresets', '4')]
    expected += [(key, text(SAMPLE_TEXTS[key])) for key, _ in TEXTS[:12]]
    for i in range(4):
        p = preset_values(i)
        expected += [('preset%d.%s' % (i, key), show(fmt, p[key])) for key, fmt, _ in PRESET]
    return expected


def main():
    if sys.argv[1] == 'read':
        read(sys.argv[2])
        return
    form, path = sys.argv[2], sys.argv[3]
    if form == '1536':
        expected = build_1536(path)
    else:
        kind, order = form.split('-')
        expected = build_stream(path, '<' if order == 'le' else '>', kind == 'stream0')
    for key, value in expected:
        print(key, value)


main()
