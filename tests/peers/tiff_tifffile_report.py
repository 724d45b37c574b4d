# For each path of the arguments a report as tifffile reads the file: a line "=", then
# per page its page count, dtype, shape, sample format, software, photometric
# interpretation, byte order and BigTIFF flag, and a line of its values little-endian in
# hexadecimal.
import sys, numpy as np, tifffile
for path in sys.argv[1:]:
  print('=')
  with tifffile.TiffFile(path) as t:
    for p in t.pages:
        a = p.asarray()
        tags = {k.name: k.value for k in p.tags}
        fmt = int(tags['SampleFormat']) if 'SampleFormat' in tags else 'none'
        print(len(t.pages), a.dtype.str[1:], a.shape, fmt, tags.get('Software'),
              int(tags['PhotometricInterpretation']), t.byteorder, t.is_bigtiff)
        print(a.astype(a.dtype.newbyteorder('<')).tobytes().hex())
