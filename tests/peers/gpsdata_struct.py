# The 184-byte GPS block as Python's struct lays it out from the block's table, one line of
# hexadecimal each: the invalidated block, then a sample with every field set, little-endian
# and big-endian. The single bytes and byte runs are not turned around by either order.
import struct

LAYOUT = 'I4scc c5s ddfI24s f6sh fff20s 8sI ddff32s HHI'.replace(' ', '')
assert struct.calcsize('<' + LAYOUT) == 184


def block(order, v):
    return struct.pack(order + LAYOUT, *v)


invalid = [0, b'', b'\0', b'\0', b'\0', b'', -1.0, -1.0, -1.0, 0, b'', -1.0, b'', 0, -1.0, -1.0, -1.0, b'WGS84', b'',
           0, -1.0, -1.0, -1.0, -1.0, b'', 0, 0x0035, 0]
sample = [0x01020304, b'\x11\x12\x13\x14', b'S', b'\x15', b'w', b'\x16\x17\x18\x19\x1a', 12.5, -71.25, 3.5,
          0x21222324, bytes(range(0x30, 0x48)), -2.75, b'\x51\x52\x53\x54\x55\x56', -12345, 0.125, 1e10, -1e-10,
          b'NAD83', b'\x61\x62\x63\x64\x65\x66\x67\x68', 0xA1A2A3A4, 1.0 / 3, -2e300, 6.5, -7.5,
          bytes(range(0x70, 0x90)), 0xB1B2, 0x0035, 0xC1C2C3C4]
print(block('<', invalid).hex())
print(block('<', sample).hex())
print(block('>', sample).hex())
