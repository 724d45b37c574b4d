"""Per-pixel model of the conversions over parameter records, on the scalar models of
radiometric.py: the counts value brought to double, the radiance polynomial, then (when
asked) the temperature by the record's table, polynomial or the band Planck law, the
result rounded to the destination type.

Reads a JSON list of cases (doubles as the hex digits of their bits; integer counts as
decimal text "xi", so 64-bit values arrive exact) and prints one line per case with the
stored result as a bit pattern:
  chain  x or xi, rad (0 or 1), k (list), order, b, rs, temp (0 or 1), method (0 table,
         1 polynomial, 2 band Planck), X, Y (lists), n, q (list), qorder, tis, type, u,
         l, dst (8 float32, 9 float64)

    paramconvert.py cases.json
"""

import json
import sys

import numpy

from radiometric import bits, num, planck, poly, radiance, table


def chain(c):
    g = lambda key: num(c[key])
    gl = lambda key: [num(v) for v in c[key]]
    # int to float rounds to nearest, as the processor's conversion does
    v = float(int(c['xi'])) if 'xi' in c else g('x')
    if c['rad']:
        v = radiance(v, gl('k'), c['order'], g('b'), g('rs'))
    if c['temp']:
        m, kind = c['method'], c['type']
        if m == 0:
            v = table(v, gl('X'), gl('Y'), c['n'], g('tis'), kind)
        elif m == 1:
            v = poly(v, gl('q'), c['qorder'], g('tis'), kind)
        else:
            v = planck(v, g('u'), g('l'), g('tis'), kind)
    return float(numpy.float32(v)) if c['dst'] == 8 else v


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    out = []
    for c in cases:
        if c['op'] != 'chain':
            raise SystemExit('unknown op ' + c['op'])
        out.append(bits(chain(c)))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
