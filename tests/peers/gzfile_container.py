# Checks the container form of two files written by the gzip file: argument 1 holds
# b'hello', argument 2 the bytes of argument 3. Each must be "TGZF", two zero bytes, the
# 64-bit size, then one complete zlib stream (deflate, 32 KiB window) of the content.
# Prints "ok".
import struct, sys, zlib
for path, raw in ((sys.argv[1], b'hello'), (sys.argv[2], open(sys.argv[3], 'rb').read())):
    data = open(path, 'rb').read()
    magic, zero, size = struct.unpack('<4sHq', data[:14])
    body = zlib.decompress(data[14:])  # a complete zlib stream, Adler-32 checked
    assert magic == b'TGZF' and zero == 0, (magic, zero)
    assert size == len(raw) and body == raw, (size, len(raw))
    assert data[14] == 0x78, hex(data[14])   # deflate, 32 KiB window
print('ok')
