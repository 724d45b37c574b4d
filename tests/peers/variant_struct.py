# The binary form of one variant of each type as Python's struct packs it, one line of
# hexadecimal each: little-endian first, then big-endian.
import struct
cases = [
    ('I', 0),
    ('IB', 1, 1), ('Ib', 2, -5), ('IB', 3, 200), ('Ih', 4, -300), ('IH', 5, 65000),
    ('Ii', 6, -70000), ('II', 7, 4000000000), ('Iq', 8, -5000000000000),
    ('IQ', 9, 9223372036854775809), ('If', 10, 0.1), ('Id', 11, -2.5e-300),
]
text = 'h\u00e9llo'.encode('utf-8')
for order in '<>':
    for c in cases:
        print(struct.pack(order + c[0], *c[1:]).hex())
    print((struct.pack(order + 'II', 12, len(text)) + text).hex())
    print((struct.pack(order + 'II', 13, 3) + bytes([10, 255, 0])).hex())
    e = struct.pack(order + 'IqI', 14, 1, 2)
    for name, value in ((b'Off', 0), (b'On', 1)):
        e += struct.pack(order + 'I', len(name)) + name + struct.pack(order + 'q', value)
    print(e.hex())
