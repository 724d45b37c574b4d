"""Writes a headerless raw data file of 16-bit little-endian frames with struct.

usage: raw_frames.py OUT WIDTH HEIGHT PRESETS [EXTRA_BYTES]

PRESETS is a comma-separated list, one preset per frame. Pixel 0 of a frame holds its
preset, pixel 1 its number, pixel 2 its time in seconds (frame * 10), and every later
pixel (frame * 31 + index * 7 + 1) & 0xFFFF. EXTRA_BYTES of 0xEE follow the last frame
(a partial frame or packet). Packets are whole frames back to back, so the file is the
same for every packing.
"""
import struct
import sys


def frame(number, preset, width, height):
    n = width * height
    pixels = [(number * 31 + i * 7 + 1) & 0xFFFF for i in range(n)]
    head = [preset, number, number * 10]
    pixels[: min(3, n)] = head[: min(3, n)]
    return struct.pack("<%dH" % n, *pixels)


def main():
    out, width, height, presets = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    extra = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    listed = [int(p) for p in presets.split(",")] if presets else []
    with open(out, "wb") as f:
        for number, preset in enumerate(listed):
            f.write(frame(number, preset, width, height))
        f.write(b"\xee" * extra)


if __name__ == "__main__":
    main()
