"""What other tools read of files the kit's writers left, on a full disk among others.

Usage: leftfiles_peers.py KIND FILE [KIND FILE ...]

KIND is "tiff" (pages of 16-bit grey), "fits" (planes of 16-bit grey) or "picture" (a
PNG, BMP, JPEG or TIFF picture). Prints, for each file in turn, one line per peer:

  tiff:    "tifffile <pages> <hex>", "pil <pages> <hex>" and "magick <pages>"
  fits:    "astropy <planes> <hex>"
  picture: "pil <width> <height> <hex>", the picture as 8-bit RGB

where <hex> is every page's (plane's) samples in order, little-endian (an empty file of
pages gives "-"), and a peer that refuses the file, warns about it or reads a page it
cannot decode prints "<peer> error <why>" instead.
"""

import subprocess
import sys
import warnings

import numpy as np


def hexes(arrays):
    data = b"".join(np.ascontiguousarray(a).astype("<u2").tobytes() for a in arrays)
    return data.hex() if data else "-"


def why(e):
    return (type(e).__name__ + ": " + str(e)).replace("\n", " ")[:200]


def tiff(path):
    import tifffile
    from PIL import Image

    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with tifffile.TiffFile(path) as t:
                pages = [p.asarray() for p in t.pages]
        print("tifffile", len(pages), hexes(pages))
    except Exception as e:
        print("tifffile error", why(e))
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with Image.open(path) as img:
                pages = []
                for n in range(img.n_frames):
                    img.seek(n)
                    pages.append(np.array(img))
        print("pil", len(pages), hexes(pages))
    except Exception as e:
        print("pil error", why(e))
    run = subprocess.run(["identify", path], capture_output=True, text=True)
    if run.returncode != 0 or run.stderr.strip():
        print("magick error", (run.stderr.strip() or "exit %d" % run.returncode).replace("\n", " ")[:200])
    else:
        print("magick", len(run.stdout.splitlines()))


# What astropy says of every FITS file the kit writes, by the writer's layout: its SIMPLE
# card is not in fixed format, its BSCALE has a lower-case exponent (said in three
# warnings), and its data are not padded to a whole block (which astropy takes for a file
# that may be cut, so the data's own length is checked instead).
KIT_LAYOUT = (
    "Found a SIMPLE card but its format",
    "File may have been truncated",
    "Verification reported errors:",
    "Card 'BSCALE' is not FITS standard (invalid value string: '1.000000e+00').  Fixed 'BSCALE' card",
    "Note: astropy.io.fits uses zero-based indexing.",
)


def kit_layout(message):
    return message.strip().startswith(KIT_LAYOUT)


def fits(path):
    import os

    from astropy.io import fits as astrofits

    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            with astrofits.open(path, memmap=False) as f:
                data = f[0].data
                planes = [] if data is None else list(data) if data.ndim == 3 else [data]
                end = f.fileinfo(0)["datLoc"] + (0 if data is None else data.nbytes)
        others = [str(w.message) for w in said if not kit_layout(str(w.message))]
        if others:
            print("astropy error", " ".join(others).replace("\n", " ")[:200])
        elif end > os.path.getsize(path):
            print("astropy error the data end at %d, past the file's %d bytes" % (end, os.path.getsize(path)))
        else:
            print("astropy", len(planes), hexes(planes))
    except Exception as e:
        print("astropy error", why(e))


def picture(path):
    from PIL import Image

    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with Image.open(path) as img:
                img.load()
                rgb = np.array(img.convert("RGB"), dtype=np.uint8)
        print("pil", rgb.shape[1], rgb.shape[0], rgb.tobytes().hex())
    except Exception as e:
        print("pil error", why(e))


def main():
    readers = {"tiff": tiff, "fits": fits, "picture": picture}
    args = sys.argv[1:]
    for kind, path in zip(args[::2], args[1::2]):
        readers[kind](path)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
