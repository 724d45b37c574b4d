# For each argument "path|dtype|order|shape|extra", writes with tifffile an array of dtype
# and shape in byte order ('<' or '>'), with the tifffile.imwrite keywords in extra, and
# the array's values little-endian beside it (path + ".raw").
import sys, numpy as np, tifffile
for job in sys.argv[1:]:
    path, dtype, order, shape, extra = job.split('|')
    shape = eval(shape)
    n = int(np.prod(shape))
    a = (np.arange(n, dtype=np.float64) * 37.25 - 400).astype(dtype) if dtype.startswith('float') else \
        (np.arange(n, dtype=np.int64) * 1234567 - 99).astype(dtype)
    a = a.reshape(shape)
    tifffile.imwrite(path, a, byteorder=order, **eval('dict(' + extra + ')'))
    open(path + '.raw', 'wb').write(a.astype(a.dtype.newbyteorder('<')).tobytes())
