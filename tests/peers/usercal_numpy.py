"""A numpy model of a user calibration converting a frame of counts: the order-1
radiance polynomial with the atmospheric scale, stored as float32, then linear
interpolation in the page's radiance-temperature table (the radiance reduced by the
emissivity, values beyond the table taking its end entries), in Kelvin, as float32.

  frame  counts (list), c0, c1, rscale, tscale, radiance (list), temperature (list)
         -> the temperature of every count

Reads a JSON list of cases (doubles as the hex digits of their bits) and prints one line
per case of results as bit patterns.

    usercal_numpy.py cases.json
"""

import json
import struct
import sys

import numpy


def num(h):
    return struct.unpack('<d', bytes.fromhex(h)[::-1])[0]


def bits(v):
    return struct.pack('<d', float(v))[::-1].hex()


def frame(c):
    x = numpy.array([num(v) for v in c['counts']], dtype=numpy.float64)
    radiance = ((x * num(c['c1']) + num(c['c0'])) * num(c['rscale'])).astype(numpy.float32)
    table_r = numpy.array([num(v) for v in c['radiance']])
    table_t = numpy.array([num(v) for v in c['temperature']])
    reduced = radiance.astype(numpy.float64) / num(c['tscale'])
    celsius = numpy.interp(reduced, table_r, table_t)
    return (celsius + 273.15).astype(numpy.float32)


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for c in cases:
        print(' '.join(bits(v) for v in frame(c)))


if __name__ == '__main__':
    main()
