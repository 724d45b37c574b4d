"""Files of many kinds for the format factory's open path, written by the tools that make
them (PIL, tifffile, astropy, scipy, gzip, zipfile) or, where no tool writes the variant,
field by field with struct.

usage: decline_files.py DIR   writes the files into DIR and prints one line per file: its
                              name and what the kit makes of it ("opens", "refused" for a
                              file of a format the kit knows and declines, "unknown")
"""

import gzip
import os
import struct
import sys
import zipfile

import numpy as np
import tifffile
from astropy.io import fits
from PIL import Image
from scipy.io import savemat


def main(d):
    def p(name):
        return os.path.join(d, name)

    lines = []
    rng = np.random.default_rng(3)
    grey = rng.integers(0, 65536, size=(5, 7), dtype=np.uint16)

    with open(p("notes.txt"), "w") as f:
        f.write("Frame1 is not a picture\nHdSize is not at the start\n")
    lines.append(("notes.txt", "unknown"))
    open(p("empty.bin"), "wb").close()
    lines.append(("empty.bin", "unknown"))
    with open(p("noise.bin"), "wb") as f:
        f.write(rng.integers(0, 256, size=4096, dtype=np.uint8).tobytes())
    lines.append(("noise.bin", "unknown"))
    with zipfile.ZipFile(p("archive.zip"), "w") as z:
        z.writestr("a.txt", "hello")
    lines.append(("archive.zip", "unknown"))

    Image.fromarray((grey >> 8).astype(np.uint8)).save(p("grey.png"))
    lines.append(("grey.png", "opens"))
    tifffile.imwrite(p("grey.tif"), grey)
    lines.append(("grey.tif", "opens"))
    tifffile.imwrite(p("half.tif"), grey.astype(np.float16))
    lines.append(("half.tif", "refused"))
    tifffile.imwrite(p("halfpages.tif"), np.stack([grey, grey]).astype(np.float16), photometric="minisblack")
    lines.append(("halfpages.tif", "refused"))
    Image.new("RGBA", (4, 2), (1, 2, 3, 4)).save(p("rgba.bmp"))
    lines.append(("rgba.bmp", "refused"))
    Image.new("CMYK", (16, 8), (10, 20, 30, 40)).save(p("cmyk.jpg"))
    lines.append(("cmyk.jpg", "refused"))

    fits.PrimaryHDU(grey.astype(np.int16)).writeto(p("grey.fits"))
    lines.append(("grey.fits", "opens"))
    fits.PrimaryHDU(np.arange(7, dtype=np.int16)).writeto(p("naxis1.fits"))
    lines.append(("naxis1.fits", "refused"))
    fits.PrimaryHDU(grey.astype(np.int64)).writeto(p("bitpix64.fits"))
    lines.append(("bitpix64.fits", "refused"))
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(grey.astype(np.int16))]).writeto(p("extension.fits"))
    lines.append(("extension.fits", "refused"))
    with open(p("grey.fits"), "rb") as f, gzip.open(p("grey.fits.gz"), "wb") as g:
        g.write(f.read())
    lines.append(("grey.fits.gz", "unknown"))

    frame = rng.standard_normal((5, 7))
    savemat(p("scipy.mat"), {"Frame1": frame}, format="4")
    lines.append(("scipy.mat", "opens"))
    savemat(p("text.mat"), {"Frame1": "a text matrix"}, format="4")
    lines.append(("text.mat", "refused"))
    savemat(p("level5.mat"), {"Frame1": frame})
    lines.append(("level5.mat", "refused"))
    # Big-endian Level 4 (machine 1: type 1000), as other platforms write it.
    name = b"Frame1\0"
    with open(p("bigendian.mat"), "wb") as f:
        f.write(struct.pack(">5i", 1000, 5, 7, 0, len(name)) + name + frame.T.astype(">f8").tobytes())
    lines.append(("bigendian.mat", "refused"))

    for name, kind in lines:
        print(name, kind)


main(sys.argv[1])
