"""Models of the radiance-to-temperature kernels over typed data, beside the scalar models
of radiometric.py:

  rsum  x, k (list), order, s, type, dst (8 float32, 9 float64)
        -> the stored result of the rounded-term pow sum: each term pow(x / s, j) * kj
           rounded to the destination type and added in it (numpy.float32 arithmetic for
           a float destination), the sum widened, the Celsius output step, then rounded
           to the destination type
  walk  width, height, shape (0 area, 1 masked area, 2 scan lines), area (r0 c0 r1 c1),
        mask (list), rowLength, lines (flat list of row, c0, c1)
        -> the source positions the form reads, in output order, by numpy slicing of an
           index image

Reads a JSON list of cases (doubles as the hex digits of their bits) and prints one line
per case of results as bit patterns.

    totemperature.py cases.json
"""

import json
import sys

import numpy

from radiometric import bits, celsius_out, div, libm, num

numpy.seterr(all='ignore')


def rsum(x, k, n, s, kind, dst):
    t = numpy.float32 if dst == 8 else numpy.float64
    v = div(x, s)
    total = t(0.0)
    for j in range(n + 1):
        total = t(total + t(libm.pow(v, float(j)) * k[j]))
    return float(t(celsius_out(float(total), kind)))


def walk(c):
    w, h, shape = c['width'], c['height'], c['shape']
    image = numpy.arange(w * h, dtype=numpy.int64).reshape(h, w)
    if shape == 2:
        ls = [int(num(v)) for v in c['lines']]
        parts = [image[ls[i], ls[i + 1]:ls[i + 2] + 1] for i in range(0, len(ls), 3)]
        return numpy.concatenate(parts) if parts else numpy.zeros(0, dtype=numpy.int64)
    r0, c0, r1, c1 = (int(num(v)) for v in c['area'])
    picked = image[r0:r1 + 1, c0:c1 + 1].ravel()
    if shape == 0:
        return picked
    rl = c['rowLength']
    mask = numpy.array([int(num(v)) for v in c['mask']], dtype=numpy.uint8).reshape(-1, rl)
    return picked[(mask[r0:r1 + 1, c0:c1 + 1] != 0).ravel()]


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    out = []
    for c in cases:
        op = c['op']
        if op == 'rsum':
            r = [rsum(num(c['x']), [num(v) for v in c['k']], c['order'], num(c['s']), c['type'], c['dst'])]
        elif op == 'walk':
            r = [float(p) for p in walk(c)]
        else:
            raise SystemExit('unknown op ' + op)
        out.append(' '.join(bits(v) for v in r))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
