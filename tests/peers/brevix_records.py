# The payloads of the three Brevix platform records as Python's struct lays them out from
# their field tables, in both byte orders, one line each:
#   <record> <order> <version> <payload hex> <field>...
# numbers as integers (floats and doubles as the integers of their bits), so that the
# test compares exactly. The camera block and the prefix are byte strings: struct never
# turns them around, whatever the order.
import struct

FACTORY = 'fiifHHH' + 'f' * 14
assert struct.calcsize('<' + FACTORY) == 78


def f32(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]


def f64(v):
    return struct.unpack('<Q', struct.pack('<d', v))[0]


def words(fmt, values):
    out = []
    for code, v in zip(fmt, values):
        out.append(str(f32(v) if code == 'f' else f64(v) if code == 'd' else v))
    return out


factory = [1.5e-6, -1234, 0x7FFF0001, 0.0125, 1, 512, 16000, 15321.5, 1428.0, 1.0, 0.006569, 0.01262, -0.002276,
           -0.00667, 1.9, 923.15, 773.15, 253.15, 233.15, -0.0, 3.4e38]
fusion = [1.0, -2.5, 3.25e-7, 1e20, -0.0, 7.0, 123.456]
block = bytes((i * 37 + 11) & 0xFF for i in range(2428))
prefix = bytes(range(0xA0, 0xC0))

for order in '<>':
    payload = struct.pack(order + FACTORY, *factory)
    print(' '.join(['factory', order, '10000', payload.hex()] + words(FACTORY, factory)))
    payload = struct.pack(order + '7f', *fusion)
    print(' '.join(['fusion', order, '10000', payload.hex()] + words('fffffff', fusion)))
    # Version 0x10001 with an override; the flags of the block and prefix set and clear.
    payload = struct.pack(order + '2428s?32s??d', block, True, prefix, False, True, 42.5)
    assert len(payload) == 2471
    print(' '.join(['camera', order, '10001', payload.hex(), '1', '0', '1', str(f64(42.5))]))
    # Version 0x10000: no override bytes at all.
    payload = struct.pack(order + '2428s?32s?', block, False, prefix, True)
    assert len(payload) == 2462
    print(' '.join(['camera', order, '10000', payload.hex(), '0', '1', '0', '0']))
