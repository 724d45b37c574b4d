"""Pictures written by outside tools for the single-image format, and what they hold.

Usage: image_format_files.py DIR

Writes into DIR 16-bit grey TIFF pages and 16-bit PNGs (PIL), a multi-page TIFF made of
three pages by tiffcp, the multi-page file and one page in tiles (tiffcp), an RGB TIFF and a BMP (ImageMagick), a JPEG (cjpeg) and JPEG-LS
images of 16 and 8 bits (ffmpeg). Prints one line per file: its name, the type the file
reads as ("uint16", "rgb24", or "refused"), width, height, frame count and the samples
of every frame as hex (16-bit samples little-endian; RGB as decoded by djpeg for the
JPEG, as written for the others).
"""

import os
import subprocess
import sys

import numpy as np
from PIL import Image


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def grey16(seed, width, height):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 65536, size=(height, width), dtype=np.uint16)


def save_grey16(path, samples):
    height, width = samples.shape
    Image.frombytes("I;16", (width, height), samples.astype("<u2").tobytes()).save(path)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4][: width * height * 3]


def main():
    out = sys.argv[1]
    lines = []

    def p(name):
        return os.path.join(out, name)

    pages = [grey16(7 + i, 11, 5) for i in range(3)]
    for i, page in enumerate(pages):
        save_grey16(p("page%d.tif" % i), page)
    run("tiffcp", p("page0.tif"), p("page1.tif"), p("page2.tif"), p("multi.tif"))
    lines.append(("multi.tif", "uint16", 11, 5, 3, b"".join(x.astype("<u2").tobytes() for x in pages)))
    lines.append(("page1.tif", "uint16", 11, 5, 1, pages[1].astype("<u2").tobytes()))
    # The same pages in tiles of 16 x 16, hanging over the pages' right and bottom edges.
    run("tiffcp", "-t", "-w", "16", "-l", "16", p("multi.tif"), p("tiled-multi.tif"))
    lines.append(("tiled-multi.tif", "uint16", 11, 5, 3, b"".join(x.astype("<u2").tobytes() for x in pages)))
    run("tiffcp", "-t", "-w", "16", "-l", "16", "-c", "zip", p("page1.tif"), p("tiled-page.tif"))
    lines.append(("tiled-page.tif", "uint16", 11, 5, 1, pages[1].astype("<u2").tobytes()))

    png = grey16(21, 9, 4)
    png[0, 0] = 0x0102
    save_grey16(p("grey16.png"), png)
    lines.append(("grey16.png", "uint16", 9, 4, 1, png.astype("<u2").tobytes()))

    rng = np.random.default_rng(5)
    # 11 pixels a row: the bitmap's rows carry a byte of padding each.
    rgb = rng.integers(0, 256, size=(6, 11, 3), dtype=np.uint8)
    with open(p("picture.ppm"), "wb") as f:
        f.write(b"P6\n11 6\n255\n" + rgb.tobytes())
    run("convert", p("picture.ppm"), "-compress", "none", p("rgb.tif"))
    lines.append(("rgb.tif", "rgb24", 11, 6, 1, rgb.tobytes()))
    run("convert", p("picture.ppm"), "BMP3:" + p("picture.bmp"))
    lines.append(("picture.bmp", "rgb24", 11, 6, 1, rgb.tobytes()))
    with open(p("photo.jpg"), "wb") as f:
        subprocess.run(["cjpeg", "-quality", "90", p("picture.ppm")], check=True, stdout=f)
    with open(p("decoded.ppm"), "wb") as f:
        subprocess.run(["djpeg", "-pnm", p("photo.jpg")], check=True, stdout=f)
    w, h, decoded = read_ppm(p("decoded.ppm"))
    lines.append(("photo.jpg", "rgb24", w, h, 1, decoded))
    os.remove(p("decoded.ppm"))
    os.remove(p("picture.ppm"))

    jls = grey16(33, 13, 7)
    with open(p("grey16.raw"), "wb") as f:
        f.write(jls.astype("<u2").tobytes())
    run("ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "gray16le", "-s", "13x7", "-i",
        p("grey16.raw"), "-frames:v", "1", "-c:v", "jpegls", "-f", "rawvideo", "-y", p("grey16.jls"))
    lines.append(("grey16.jls", "uint16", 13, 7, 1, jls.astype("<u2").tobytes()))
    with open(p("grey8.raw"), "wb") as f:
        f.write((jls & 0xFF).astype(np.uint8).tobytes())
    run("ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "gray", "-s", "13x7", "-i",
        p("grey8.raw"), "-frames:v", "1", "-c:v", "jpegls", "-f", "rawvideo", "-y", p("grey8.jls"))
    lines.append(("grey8.jls", "refused", 0, 0, 0, b""))
    os.remove(p("grey16.raw"))
    os.remove(p("grey8.raw"))

    for name, kind, width, height, frames, data in lines:
        print(name, kind, width, height, frames, data.hex() or "-")


main()
