# A builder of Veldra stream frames written from the header's word table: one header byte
# in the low byte of each little-endian 16-bit word, multi-byte fields big-endian across
# words unless marked little-endian. Command:
#   frame WIDTH HEIGHT NAME=VALUE ...
# prints the hex of (HEIGHT + 1) x WIDTH words: row 0 the header (its first min(WIDTH, 128)
# words; fields past them are dropped), pixel i of rows 1 on = i * 7. Values are decimal,
# 0x hex, or for "control" twenty hex digits; "wN" sets word N whole (high byte too) after
# the fields. Time fields are written as their BCD digits.
import struct
import sys

# name: (first word, bytes, little-endian, signed)
FIELDS = {
    'preset': (1, 1, False, False), 'count': (2, 4, False, False), 'counter': (16, 3, False, False),
    'satthreshold': (19, 2, False, False), 'satpixels': (21, 3, False, False), 'irig': (32, 1, False, False),
    'humidity': (33, 1, False, False), 'pressure': (34, 1, False, False), 'tempsensor': (35, 2, True, True),
    'front': (43, 2, True, False), 'airgap': (45, 2, True, False), 'dewar': (47, 2, True, False),
    'gain': (52, 2, False, False), 'offset': (54, 2, False, True), 'adbits': (58, 1, False, False),
    'analogoffset': (59, 2, False, False), 'in1': (61, 2, True, False), 'in2': (63, 2, True, False),
    'in3': (65, 2, True, False), 'digitalin': (67, 1, False, False), 'digitalout': (68, 1, False, False),
    'period': (69, 4, False, False), 'satpixthreshold': (73, 4, False, False), 'satflag': (77, 1, False, False),
    'detector': (117, 1, False, False), 'roic': (118, 1, False, False), 'camera': (119, 1, False, False),
    'serial': (120, 3, False, False), 'lens': (123, 1, False, False),
}


def put(words, first, raw):
    for k, b in enumerate(raw):
        words[first + k] = (words[first + k] & 0xFF00) | b


def bcd(words, name, value):
    # microseconds 24 and 25, milliseconds 25 and 26, seconds 27, minutes 28, hours 29,
    # day 30 (tens, units) and 31 (thousands, hundreds)
    d = [int(c) for c in '%d' % value]
    d = [0] * (4 - len(d)) + d if name == 'day' else [0] * (3 - len(d)) + d if name in ('ms', 'us') else [0] * (2 - len(d)) + d
    low = lambda i: words[i] & 0xFF
    if name == 'us':
        words[25] = (low(25) & 0xF0) | d[0]
        words[24] = d[1] << 4 | d[2]
    elif name == 'ms':
        words[26] = d[0] << 4 | d[1]
        words[25] = (low(25) & 0x0F) | d[2] << 4
    elif name == 'day':
        words[31] = d[0] << 4 | d[1]
        words[30] = d[2] << 4 | d[3]
    else:
        words[{'second': 27, 'minute': 28, 'hour': 29}[name]] = d[0] << 4 | d[1]


def main():
    _, cmd, width, height, *pairs = sys.argv
    assert cmd == 'frame'
    width, height = int(width), int(height)
    words = [0] * 128
    whole = []
    for pair in pairs:
        name, text = pair.split('=')
        if name.startswith('w'):
            whole.append((int(name[1:]), int(text, 0)))
        elif name == 'control':
            put(words, 6, bytes.fromhex(text))
        elif name in ('us', 'ms', 'second', 'minute', 'hour', 'day'):
            bcd(words, name, int(text, 0))
        else:
            first, n, little, signed = FIELDS[name]
            raw = int(text, 0).to_bytes(n, 'little' if little else 'big', signed=signed)
            put(words, first, raw)
    for i, v in whole:
        words[i] = v
    header = words[:min(width, 128)] + [0] * max(0, width - 128)
    pixels = [(i * 7) & 0xFFFF for i in range(width * height)]
    sys.stdout.write(struct.pack('<%dH' % (width * (height + 1)), *(header + pixels)).hex())


main()
