"""The pages of a TIFF file as tifffile and PIL read them (apart from the library).

usage: tiff_pages.py FILE   prints, per page, a line "tifffile <pages> <dtype> <shape>
                            <hex>" and a line "pil <mode> <width>x<height> <hex>", the
                            values little-endian in row order
"""

import sys

import numpy as np
import tifffile
from PIL import Image, ImageSequence

path = sys.argv[1]
with tifffile.TiffFile(path) as t:
    for p in t.pages:
        a = p.asarray()
        print('tifffile', len(t.pages), a.dtype.str[1:], 'x'.join(map(str, a.shape)),
              a.astype(a.dtype.newbyteorder('<')).tobytes().hex())
with Image.open(path) as im:
    for page in ImageSequence.Iterator(im):
        data = page.tobytes()
        if page.mode.startswith('I;16B'):
            data = np.frombuffer(data, '>u2').astype('<u2').tobytes()
        print('pil', page.mode, '%dx%d' % page.size, data.hex())
