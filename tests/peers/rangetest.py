"""The range test of the clamping radiance forms as numpy array operations, written from
its rule: a value v (as stored) fails it when v <= low or v >= high; a failing value
becomes clampHigh when above it (status 4), else clampLow when below it (status 2),
else stays (status 1); the status is OR-ed into the element's byte. numpy's comparisons
are IEEE comparisons, so a NaN value or limit takes part in none. A float destination
stores a clamp value rounded to float32.

Reads a JSON list of cases (doubles as the hex digits of their bits):
  range  v, f, lo, hi, clo, chi (lists, one entry per element), narrow (0 or 1),
         active (list of booleans: elements the kernel tests)
and prints one line per case: the values after the test, then the status bytes.

    rangetest.py cases.json
"""

import json
import struct
import sys

import numpy

numpy.seterr(all='ignore')


def nums(bits):
    return numpy.array([struct.unpack('<d', struct.pack('<Q', int(b, 16)))[0] for b in bits], dtype=numpy.float64)


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


def range_test(case):
    v = nums(case['v'])
    flags = nums(case['f']).astype(numpy.uint8)
    lo, hi, clo, chi = (nums(case[k]) for k in ('lo', 'hi', 'clo', 'chi'))
    active = numpy.array(case['active'], dtype=bool)
    stored = (lambda c: c.astype(numpy.float32).astype(numpy.float64)) if case['narrow'] else (lambda c: c)
    fail = active & ((v <= lo) | (v >= hi))
    above = fail & (v > chi)
    below = fail & ~above & (v < clo)
    kept = fail & ~above & ~below
    out = numpy.where(above, stored(chi), numpy.where(below, stored(clo), v))
    flags = flags | (above * 4 + below * 2 + kept * 1).astype(numpy.uint8)
    return [bits(x) for x in out] + [bits(float(x)) for x in flags]


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    lines = []
    for case in cases:
        lines.append(' '.join(range_test(case)))
    sys.stdout.write('\n'.join(lines) + ('\n' if lines else ''))


if __name__ == '__main__':
    main()
