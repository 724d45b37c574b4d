"""Multi-page TIFFs of other tools whose pages are not plain grey or RGB.

Usage: tiff_multipage_peers.py DIR

Writes into DIR three-page files of 23 x 11 pictures: palette pages (tifffile, PIL,
ImageMagick), MinIsWhite grey (tifffile, ImageMagick), RGB with an unassociated alpha
(tifffile, ImageMagick), JPEG (YCbCr of libtiff's tiffcp, RGB of ImageMagick), 16-bit signed
grey (tifffile), and a file of tifffile's whose pages differ: RGB, palette and grey.
Each file is split into one-page files by libtiff's tiffsplit, which copies a page's
strips as they are.

Prints a line a file: its name, the element type its frames take, its page count, width
and height; then a line a page: the one-page file split off it and the frame the page
makes, as hex, where tifffile decodes the page ("-" where it does not, "!" for a page
that differs from the first in its element type). The frame is the picture libtiff's
RGBA interface makes: palette entries of 16 bits taken as their high byte, MinIsWhite
grey inverted, RGB premultiplied by an unassociated alpha (rounded), grey repeated in
the three channels; signed grey as its samples, little-endian.
"""

import glob
import os
import subprocess
import sys

import numpy as np
import tifffile
from PIL import Image

HEIGHT, WIDTH = 11, 23


def pictures(seed, channels):
    rng = np.random.default_rng(seed)
    return [rng.integers(0, 256, size=(HEIGHT, WIDTH, channels), dtype=np.uint8) for _ in range(3)]


def frame(page):
    """The frame a page of a TIFF makes, from tifffile's reading of it; None when it cannot."""
    try:
        a = page.asarray()
    except Exception:
        return None
    photometric = int(page.photometric)
    if a.dtype == np.int16:
        return a.astype("<i2").tobytes()
    if photometric == 3:
        cmap = page.colormap.astype(np.int64)
        if cmap.max() >= 256:
            cmap = cmap >> 8
        rgb = np.moveaxis(cmap[:, a], 0, 2)
    elif photometric in (0, 1):
        grey = a.astype(np.int64) if a.ndim == 2 else a[..., 0].astype(np.int64)
        rgb = np.repeat((255 - grey if photometric == 0 else grey)[..., None], 3, axis=2)
    elif photometric == 2:
        v = a.astype(np.int64)
        rgb = v[..., :3]
        extras = page.tags.get("ExtraSamples")
        kinds = () if extras is None else np.atleast_1d(extras.value)
        if v.shape[2] == 4 and len(kinds) == 1 and int(kinds[0]) == 2:
            rgb = (rgb * v[..., 3:] + 127) // 255
    else:
        return None
    return rgb.astype(np.uint8).tobytes()


def magick(out, sources, name, *options):
    subprocess.run(["convert", *sources, *options, os.path.join(out, name)], check=True)


def main():
    out = sys.argv[1]
    files = []  # name, element type

    palette = np.array([[(i * 37) % 256, (i * 91) % 256, (255 - i) % 256] for i in range(256)], dtype=np.int64)
    indices = [np.random.default_rng(1 + p).integers(0, 256, size=(HEIGHT, WIDTH), dtype=np.uint8) for p in range(3)]
    tifffile.imwrite(os.path.join(out, "tifffile-palette.tif"), np.stack(indices), photometric="palette",
                     colormap=(palette.T * 257).astype(np.uint16))
    files.append(("tifffile-palette.tif", "RGB24"))

    frames = []
    for p in range(3):
        im = Image.new("P", (WIDTH, HEIGHT))
        im.putpalette([int(c) for c in palette[:, :].ravel()])
        im.putdata([int(i) for i in indices[p].ravel()])
        frames.append(im)
    frames[0].save(os.path.join(out, "pil-palette.tif"), save_all=True, append_images=frames[1:])
    files.append(("pil-palette.tif", "RGB24"))

    # ImageMagick's sources: PNG pictures of PIL's.
    sources = {}
    for kind, channels, mode in (("rgb", 3, "RGB"), ("rgba", 4, "RGBA"), ("grey", 1, "L")):
        sources[kind] = []
        for p, a in enumerate(pictures({"rgb": 10, "rgba": 20, "grey": 30}[kind], channels)):
            path = os.path.join(out, "source-%s-%d.png" % (kind, p))
            Image.fromarray(a[..., 0] if channels == 1 else a, mode).save(path)
            sources[kind].append(path)
    # A palette of 16 colours, so that ImageMagick keeps the pages as palette pages.
    for p in range(3):
        Image.open(sources["rgb"][p]).quantize(16).save(os.path.join(out, "source-few-%d.png" % p))
    sources["few"] = [os.path.join(out, "source-few-%d.png" % p) for p in range(3)]
    magick(out, sources["few"], "magick-palette.tif", "-type", "Palette", "-compress", "none")
    files.append(("magick-palette.tif", "RGB24"))

    grey = [a[..., 0] for a in pictures(40, 1)]
    tifffile.imwrite(os.path.join(out, "tifffile-miniswhite.tif"), np.stack(grey), photometric="miniswhite")
    files.append(("tifffile-miniswhite.tif", "RGB24"))
    magick(out, sources["grey"], "magick-miniswhite.tif", "-type", "Grayscale", "-depth", "8", "-define",
           "quantum:polarity=min-is-white", "-compress", "none")
    files.append(("magick-miniswhite.tif", "RGB24"))

    tifffile.imwrite(os.path.join(out, "tifffile-rgba.tif"), np.stack(pictures(50, 4)), photometric="rgb",
                     extrasamples=["unassalpha"])
    files.append(("tifffile-rgba.tif", "RGB24"))
    magick(out, sources["rgba"], "magick-rgba.tif", "-type", "TrueColorAlpha", "-compress", "none")
    files.append(("magick-rgba.tif", "RGB24"))

    rgb = os.path.join(out, "source-rgb.tif")
    tifffile.imwrite(rgb, np.stack(pictures(60, 3)), photometric="rgb")
    subprocess.run(["tiffcp", "-c", "jpeg", "-r", "16", rgb, os.path.join(out, "tiffcp-jpeg.tif")], check=True)
    files.append(("tiffcp-jpeg.tif", "RGB24"))
    magick(out, sources["rgb"], "magick-jpeg.tif", "-compress", "jpeg")
    files.append(("magick-jpeg.tif", "RGB24"))

    signed = np.stack([np.random.default_rng(70 + p).integers(-32768, 32768, size=(HEIGHT, WIDTH)) for p in range(3)])
    tifffile.imwrite(os.path.join(out, "tifffile-int16.tif"), signed.astype(np.int16), photometric="minisblack")
    files.append(("tifffile-int16.tif", "Int16"))

    with tifffile.TiffWriter(os.path.join(out, "tifffile-mixed.tif")) as w:
        w.write(pictures(80, 3)[0], photometric="rgb")
        w.write(indices[0], photometric="palette", colormap=(palette.T * 257).astype(np.uint16))
        w.write(grey[0], photometric="minisblack")
    files.append(("tifffile-mixed.tif", "RGB24"))

    for name, element in files:
        path = os.path.join(out, name)
        prefix = os.path.join(out, name[:-4] + "-page-")
        subprocess.run(["tiffsplit", path, prefix], check=True)
        split = sorted(glob.glob(prefix + "*.tif"))
        with tifffile.TiffFile(path) as t:
            pages = list(t.pages)
            print(name, element, len(pages), pages[0].imagewidth, pages[0].imagelength)
            assert len(split) == len(pages), name
            for k, page in enumerate(pages):
                made = frame(page)
                differs = name == "tifffile-mixed.tif" and page.samplesperpixel == 1 and int(page.photometric) == 1
                print(os.path.basename(split[k]), "!" if differs else "-" if made is None else made.hex())


main()
