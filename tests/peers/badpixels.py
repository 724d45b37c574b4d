"""Bad-pixel substitutions by brute force, from the rules of the format.

usage: badpixels.py FILE; FILE holds one mask a line, "WIDTH HEIGHT FLAGS_HEX" (row-major
flag bytes); prints, a line for each, the substitution index of every pixel,
blank-separated.

Every candidate position of a flagged pixel is listed in the format's order and the
first that qualifies wins: the eight neighbours (inside the image, flag 0), then the
rings at distance 2 to 20, each from the top row's second position clockwise (strictly
inside the image border, flag 0)."""

import sys


def ring(x, y, r):
    for cx in range(x - r + 1, x + r + 1):
        yield cx, y - r
    for cy in range(y - r + 1, y + r + 1):
        yield x + r, cy
    for cx in range(x + r - 1, x - r - 1, -1):
        yield cx, y + r
    for cy in range(y + r - 1, y - r - 1, -1):
        yield x - r, cy


def substitutions(w, h, flags):
    good = lambda x, y: flags[y * w + x] == 0
    subs = list(range(w * h))
    for i, f in enumerate(flags):
        if f != 1:
            continue
        x, y = i % w, i // w
        found = None
        for dx, dy in [(0, -1), (-1, 0), (0, 1), (1, 0), (-1, -1), (1, -1), (-1, 1), (1, 1)]:
            cx, cy = x + dx, y + dy
            if 0 <= cx < w and 0 <= cy < h and good(cx, cy):
                found = (cx, cy)
                break
        for r in range(2, 21):
            if found:
                break
            positions = list(ring(x, y, r))
            assert len(positions) == 8 * r
            for cx, cy in positions:
                if 1 <= cx <= w - 2 and 1 <= cy <= h - 2 and good(cx, cy):
                    found = (cx, cy)
                    break
        if found:
            subs[i] = found[1] * w + found[0]
    return subs


with open(sys.argv[1]) as masks:
    for line in masks:
        parts = line.split()
        w, h = int(parts[0]), int(parts[1])
        flags = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
        assert len(flags) == w * h
        print(" ".join(map(str, substitutions(w, h, flags))))
