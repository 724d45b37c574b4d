# The deflate body of the container file of argument 1 rewrapped as a gzip member with
# Python's CRC-32, written to argument 2.
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
stream = data[14:]
raw = zlib.decompress(stream)
member = b'\x1f\x8b\x08\x00' + b'\0\0\0\0' + b'\0\x03' + stream[2:-4] + struct.pack('<II', zlib.crc32(raw), len(raw))
open(sys.argv[2], 'wb').write(member)
