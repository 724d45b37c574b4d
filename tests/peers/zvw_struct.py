"""ZVW single-image files written field by field from the header table (apart from the
library), into a folder.

usage: zvw_struct.py DIR   writes the cases into DIR and prints, per file, its name and
                           the hex of the pixel bytes it stores ("-" for none)
"""

import random
import struct
import sys

ELEMENT = {0: 'h', 1: 'i', 2: 'f', 3: 'd'}


def text(value):
    return value.encode('latin-1')[:32].ljust(32, b'\0')


def zvw(ident=b'ZVW Public Image Format', image_type=2, pixel_format=2, width=3, height=2, model='Cam 640',
        lens='Lens 25 mm', trim=0, seed=1):
    h = bytearray(892)
    h[0:len(ident)] = ident
    struct.pack_into('<4H', h, 40, image_type, pixel_format, width, height)
    slots = {120: model, 152: 'PN-1', 184: 'SN-42', 224: lens, 256: 'LPN', 288: 'LSN', 320: 'Filter A',
             352: 'FPN', 384: 'FSN'}
    for offset, value in slots.items():
        h[offset:offset + 32] = text(value)
    struct.pack_into('<2f', h, 216, -20.0, 120.5)
    # emissivity, distance, reflected, atmosphere, humidity, transmission, estimated
    struct.pack_into('<7f', h, 480, 0.95, 3.5, 290.25, 288.5, 0.45, 0.875, 0.75)
    struct.pack_into('<f', h, 508, 1234.0)  # not read
    struct.pack_into('<2f', h, 512, 300.5, 0.625)
    # Values above the bits read: year low 16, month..second low 8, millisecond low 16.
    struct.pack_into('<7I', h, 584, 0x5A0007E8, 0x0105, 0xFF11, 0x010D, 0x022D, 0x031E, 0x700FA)
    if width * height > 1 << 20:  # a header claiming far more than the file holds
        return bytes(h) + bytes(16), b''
    rng = random.Random(seed)
    element = ELEMENT.get(pixel_format, 'h')
    count = width * height
    if element in 'hi':
        bits = 16 if element == 'h' else 32
        values = [rng.randrange(-(1 << (bits - 1)), 1 << (bits - 1)) for _ in range(count)]
    else:
        values = [rng.uniform(-300.0, 800.0) for _ in range(count)]
    pixels = struct.pack('<%d%s' % (count, element), *values)
    data = bytes(h) + pixels
    return data[:len(data) - trim], pixels


def main(folder):
    cases = {
        't0_i16': dict(image_type=0, pixel_format=0, width=4, height=3),
        't2_f32': dict(image_type=2, pixel_format=2),
        't4_i32': dict(image_type=4, pixel_format=1, width=5, height=1),
        't5_f64': dict(ident=b'VOLQ Public Image Format', image_type=5, pixel_format=3, width=2, height=2),
        'type1': dict(image_type=1),
        'type3': dict(image_type=3),
        'format4': dict(pixel_format=4),
        'nomodel': dict(model=''),
        'fullslot': dict(lens='L' * 40),
        'short': dict(trim=1),
        'suffix': dict(ident=b'ZVW Public Image FormatX'),
        'huge': dict(width=65535, height=65535, pixel_format=3),
    }
    for name, args in cases.items():
        data, pixels = zvw(**args)
        with open('%s/%s.zvw' % (folder, name), 'wb') as f:
            f.write(data)
        print(name, pixels.hex() or '-')


main(sys.argv[1])
