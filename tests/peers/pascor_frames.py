# Frames of the Pascor and MV9 infrared streams, built with Python's struct from the
# basic-data layout (basicdata_layout.py): 2 x 2 pixels 1, 2, 3, 4, then the 1148-byte
# camera trailer, the first part of the record. Named lines "<name> <hex>" or
# "<name> <number>...":
#   ir_le, ir_be      the frame with its trailer in either byte order
#   ir_state          big-endian, offset 1130 non-zero
#   pascor, mv9       the trailer each filter leaves in the frame (little-endian, offset
#                     22 cleared; width, height, W - 1, H - 1 at 2, 4, 12, 16)
#   cal, cal_objectparams   the factory-calibration and object-parameter fields
#   qx7_ir            a QX7 infrared frame carrying the same record
import struct

import basicdata_layout as layout

record = bytearray(layout.le)
struct.pack_into('<H', record, 22, 0x5555)
struct.pack_into('<H', record, 24, 0x1234)
struct.pack_into('<IIh', record, 900, 1600000000, 250, -60)
struct.pack_into('<H', record, 1130, 0)
record = bytes(record)
N = 1148
pixels = struct.pack('<4H', 1, 2, 3, 4)

print('ir_le', (pixels + record[:N]).hex())
print('ir_be', (pixels + layout.swapped(record)[:N]).hex())
state = bytearray(record)
struct.pack_into('<H', state, 1130, 5)
print('ir_state', (pixels + layout.swapped(bytes(state))[:N]).hex())

pascor = bytearray(record[:N])
struct.pack_into('<H', pascor, 22, 0)
print('pascor', pascor.hex())
mv9 = bytearray(record[:N])
for at, v in ((2, 2), (4, 2), (12, 1), (16, 1)):
    struct.pack_into('<H', mv9, at, v)
print('mv9', mv9.hex())

layout.fields_line('cal', record)
print('qx7_ir', (pixels + layout.trailer(layout.swapped(record), 128)).hex())
