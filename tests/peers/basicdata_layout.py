# The camera's 2428-byte basic-data record laid out by Python's struct from its layout
# table, and the frames that carry it. Prints named lines "<name> <hex>" or
# "<name> <number>..." (floats as the integers of their bits):
#   le, be          one record of random numbers in both byte orders (as-is bytes alike)
#   factory         the 21 factory-calibration fields of that record, in the record's order
#   objectparams    the eight object parameters at 32 to 60
#   frame_<kind>    frames of 2 x 2 pixels (or compressed data) with a trailer whose first
#                   entry is the big-endian record
import random
import struct

D = 'I64s2H7I2H20s'
LAYOUT = ('14H4s9I12sI4s3I4s2II16I5H174s' + D * 3 +
          '2I32s2I4H5I12s2IH38s2I3H14s2IH2s8I16s3H2sI6H20I4H28s2H2I2HI7H14sI' +
          '16s3I' * 20 + '16sI' * 19 + '16sIH18s64I40s')
assert struct.calcsize('<' + LAYOUT) == 2428, struct.calcsize('<' + LAYOUT)

rng = random.Random(5)
fields = []
i = 0
fmt = LAYOUT
while i < len(fmt):
    j = i
    while fmt[j].isdigit():
        j += 1
    count = int(fmt[i:j]) if j > i else 1
    code = fmt[j]
    if code == 's':
        fields.append(bytes(rng.randrange(256) for _ in range(count)))
    else:
        fields += [rng.randrange(1 << (16 if code == 'H' else 32)) for _ in range(count)]
    i = j + 1
fields[0] = 2  # the byte-order mark
le = struct.pack('<' + LAYOUT, *fields)
be = struct.pack('>' + LAYOUT, *fields)


def bits(fmt, at, record=None):
    v = struct.unpack_from('<' + fmt, le if record is None else record, at)[0]
    return struct.unpack('<I', struct.pack('<f', v))[0] if fmt == 'f' else v


# The factory calibration's 21 fields in its own order, each from its place in the record.
FACTORY = [('f', 792), ('i', 796), ('i', 776), ('f', 780), ('H', 788), ('H', 784), ('H', 786), ('f', 88),
           ('f', 92), ('f', 96), ('f', 112), ('f', 116), ('f', 120), ('f', 124), ('f', 128), ('f', 152),
           ('f', 160), ('f', 164), ('f', 156), ('f', 144), ('f', 148)]


def trailer(record, record_offset, size=None, order=0, types=(32, 1)):
    t = bytearray(record_offset)
    t[0:4] = b'QRX\0'
    struct.pack_into('<H', t, 64, types[0])
    struct.pack_into('<II', t, 76, record_offset, len(record) if size is None else size)
    struct.pack_into('<HH', t, 96, types[1], order)
    return bytes(t) + record




def swapped(record):
    """The record in the other byte order, through the layout."""
    return struct.pack('>' + LAYOUT, *struct.unpack('<' + LAYOUT, record))


def fields_line(name, record):
    print(name, ' '.join(str(bits(f, at, record)) for f, at in FACTORY))
    print(name + '_objectparams', ' '.join(str(bits('f', 32 + 4 * k, record)) for k in range(8)))


if __name__ == '__main__':
    print('le', le.hex())
    print('be', be.hex())
    print('factory', ' '.join(str(bits(f, at)) for f, at in FACTORY))
    print('objectparams', ' '.join(str(bits('f', 32 + 4 * k)) for k in range(8)))
    pixels = struct.pack('<4H', 1, 2, 3, 4)
    prefix = bytes(range(0x40, 0x60))
    print('frame_plain', (pixels + trailer(be, 128)).hex())
    print('frame_prefix', (pixels + prefix + trailer(be, 128, order=1)).hex())
    # The magic at p and at p + 32: read without a prefix.
    both = bytearray(trailer(be, 128))
    both[32:36] = b'QRX\0'
    print('frame_both', (pixels + bytes(both)).hex())
    jls = bytes(range(7))
    print('frame_w5d', (struct.pack('>I', len(jls)) + jls + trailer(le, 104)).hex())
    print('frame_short', (pixels + trailer(be[:100], 112)).hex())
