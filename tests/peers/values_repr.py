# The shortest text of each number of the file of the first argument, one "d hex" (a
# double) or "f hex" (a float) line each, little-endian: repr, without a trailing ".0".
# Python has no single-precision repr: the shortest %g that reads back to the same float
# gives its digits, and repr of that decimal lays them out as repr does.
import struct, sys
def strip(s):
    return s[:-2] if s.endswith('.0') else s
for line in open(sys.argv[1]):
    kind, h = line.split()
    if kind == 'd':
        print(strip(repr(struct.unpack('<d', bytes.fromhex(h))[0])))
    else:
        x = struct.unpack('<f', bytes.fromhex(h))[0]
        if x != x or x in (float('inf'), float('-inf')):
            print(strip(repr(x)))
            continue
        for p in range(1, 10):
            s = '%.*g' % (p, x)
            try:
                if struct.unpack('<f', struct.pack('<f', float(s)))[0] == x:
                    break
            except OverflowError:  # rounded beyond the largest float
                pass
        print(strip(repr(float(s))))
