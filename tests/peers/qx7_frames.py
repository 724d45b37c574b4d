# Frames of the QX7 and W5D streams, built with Python's struct from the basic-data layout
# (basicdata_layout.py): named lines "<name> <hex>" or "<name> <number>...".
#   record         the record every infrared frame carries, little-endian, as the filter
#                  stores it (height 2, last row 1)
#   cal, cal_objectparams   its factory-calibration and object-parameter fields
#   ir_<kind>      2 x 2 frames of pixels 1, 2, 3, 4 (or bytes 02 01 ... for order 1)
#   trailer        the trailer a compressed frame ends in (little-endian record)
#   bgr, bgr_rgb   a 3 x 2 BGR frame and the RGB image it gives (bottom-up, B and R swapped)
import struct

import basicdata_layout as layout

record = bytearray(layout.le)
struct.pack_into('<H', record, 4, 2)
struct.pack_into('<H', record, 16, 1)
struct.pack_into('<H', record, 24, 77)
struct.pack_into('<IIh', record, 900, 0, 500, -60)
struct.pack_into('<H', record, 964, 0x8041)
struct.pack_into('<H', record, 1130, 0)
struct.pack_into('<f', record, 1116, 1.5)
record = bytes(record)
print('record', record.hex())
layout.fields_line('cal', record)


def variant(**changes):
    r = bytearray(record)
    for at, (fmt, value) in changes.items():
        struct.pack_into('<' + fmt, r, int(at[1:]), value)
    return bytes(r)


pixels = struct.pack('<4H', 1, 2, 3, 4)
prefix = bytearray(32)
prefix[2] = 0x01
prefix[10] = 1
prefix[12:14] = b'\x01\x02'
prefix = bytes(prefix)

print('ir_plain', (pixels + layout.trailer(layout.swapped(record), 128)).hex())
print('ir_prefix', (pixels + prefix + layout.trailer(record, 128)).hex())
print('ir_swapped', (struct.pack('>4H', 1, 2, 3, 4) + layout.trailer(record, 128, order=1)).hex())
both = bytearray(layout.trailer(record, 128))
both[32:36] = b'QRX\0'
print('ir_both', (pixels + bytes(both)).hex())
print('ir_word0041', (pixels + layout.trailer(variant(o964=('H', 0x0041)), 128)).hex())
print('ir_state', (pixels + layout.trailer(variant(o1130=('H', 5)), 128)).hex())
print('ir_notypes', (pixels + layout.trailer(record, 128, types=(31, 1))).hex())
print('trailer', layout.trailer(record, 104).hex())

bgr = bytes(range(1, 19))
rows = [bgr[0:9], bgr[9:18]]
rgb = b''.join(bytes(p[2 - c] for p in (row[3 * i:3 * i + 3] for i in range(3)) for c in range(3))
               for row in reversed(rows))
print('bgr', bgr.hex())
print('bgr_rgb', rgb.hex())
