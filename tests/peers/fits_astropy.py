"""FITS files through astropy (apart from the library).

usage: fits_astropy.py write DIR   writes sample files into DIR and prints, per file, its
                                   name, the element type a reader delivers and the hex of
                                   every frame's values in that type, little-endian
       fits_astropy.py read FILE   prints BITPIX, the shape, NAXIS3, BZERO, BSCALE and the
                                   hex of the data as astropy delivers them (little-endian)
       fits_astropy.py damaged DIR writes the files whose headers a test damages: cube.fits,
                                   int16 frames of 5 x 4 with BSCALE 0.5 and BZERO 100, and
                                   two.fits, a uint8 primary cube of 3 frames of 32 x 24 and
                                   a float32 image extension of 12 x 10
       fits_astropy.py each FILE.. prints per file its name and either "refused" or the
                                   shape, the dtype and the hex of the primary's data
"""

import os
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.utils.exceptions import AstropyWarning


def frames(dtype, shape, seed):
    rng = np.random.default_rng(seed)
    info = np.iinfo(dtype) if np.issubdtype(dtype, np.integer) else None
    if info is not None:
        return rng.integers(info.min, info.max, size=shape, endpoint=True, dtype=dtype)
    return (rng.standard_normal(shape) * 1000).astype(dtype)


def write(folder):
    shape = (3, 5, 7)  # frames, height, width
    plain = [("u8", np.uint8), ("i16", np.int16), ("i32", np.int32), ("f32", np.float32), ("f64", np.float64),
             ("u16", np.uint16), ("s8", np.int8), ("u32", np.uint32)]
    out = []
    for i, (name, dtype) in enumerate(plain):
        data = frames(dtype, shape, i)
        fits.PrimaryHDU(data).writeto(os.path.join(folder, name + ".fits"))
        out.append((name, np.dtype(dtype).name, data))
    # One frame, no NAXIS3.
    single = frames(np.int16, (4, 6), 20)
    fits.PrimaryHDU(single).writeto(os.path.join(folder, "single.fits"))
    out.append(("single", "int16", single))
    # Scaled: stored int16 with BSCALE 2 and BZERO 10, delivered as float32 of the value
    # computed in double.
    raw = frames(np.int16, shape, 30)
    hdu = fits.PrimaryHDU(raw)
    hdu.header["BSCALE"] = 2.0
    hdu.header["BZERO"] = 10.0
    hdu.writeto(os.path.join(folder, "scaled.fits"), output_verify="ignore")
    with fits.open(os.path.join(folder, "scaled.fits"), do_not_scale_image_data=True) as f:
        stored = f[0].data.astype(np.float64)
    out.append(("scaled", "float32", (stored * 2.0 + 10.0).astype(np.float32)))
    for name, dtype, data in out:
        print(name, dtype, data.astype(data.dtype.newbyteorder("<")).tobytes().hex())


def read(path):
    # Our header's layout draws verification warnings; the test checks it with fitsverify.
    warnings.simplefilter("ignore", AstropyWarning)
    with fits.open(path) as f:
        h = f[0].header
        data = f[0].data
        print(h["BITPIX"], "x".join(str(n) for n in data.shape), h.get("NAXIS3", "-"), h.get("BZERO", "-"),
              h.get("BSCALE", "-"), data.dtype.name)
        print(data.astype(data.dtype.newbyteorder("<")).tobytes().hex())


def damaged(folder):
    raw = (np.arange(60, dtype=np.int16).reshape(3, 4, 5) * 1013 - 30000).astype(np.int16)
    hdu = fits.PrimaryHDU(raw)
    hdu.header["BSCALE"] = 0.5
    hdu.header["BZERO"] = 100.0
    hdu.writeto(os.path.join(folder, "cube.fits"), output_verify="ignore")
    primary = frames(np.uint8, (3, 24, 32), 40)
    extension = frames(np.float32, (10, 12), 41)
    fits.HDUList([fits.PrimaryHDU(primary), fits.ImageHDU(extension)]).writeto(os.path.join(folder, "two.fits"))


def each(paths):
    warnings.simplefilter("ignore")
    for path in paths:
        try:
            with fits.open(path) as f:
                data = f[0].data
                shape = "x".join(str(n) for n in data.shape)
                text = "%s %s %s" % (shape, data.dtype.name, data.astype(data.dtype.newbyteorder("<")).tobytes().hex())
        except Exception:  # whatever astropy raises, the file is refused
            text = "refused"
        print(os.path.basename(path), text)


if sys.argv[1] == "write":
    write(sys.argv[2])
elif sys.argv[1] == "damaged":
    damaged(sys.argv[2])
elif sys.argv[1] == "each":
    each(sys.argv[2:])
else:
    read(sys.argv[2])
