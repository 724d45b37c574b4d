"""Band integrals of a calibration document by scipy.integrate.quad, for its tests.

    rcal_band.py cases.json

Each case gives the curves as tables in micrometres (piecewise linear, 0 outside):
"response" (x, y), optional "additional" (x, y), optional "modtran" (x, tau, path) with
the flags "tot" and "path", the band [a, b] (the ends of the working axis), a
temperature in Celsius and an emissivity. Printed per case, as bit patterns, for each of
four integrands (the band radiance's, response times transmission, the response alone,
response times path radiance): its integral over [a, b], and its values at a and at b
(for the first-order term of the rectangle rule).
"""

import json
import math
import sys

import numpy
import scipy.integrate

from curvemath import bits, num, nums


def table(x, y):
    x = numpy.array(nums(x))
    y = numpy.array(nums(y))
    return lambda l: float(numpy.interp(l, x, y, left=0.0, right=0.0))


def planck(l, t, e):
    return e * 11910.06 / (l ** 5 * (math.exp(14388.3 / (l * (t + 273.15))) - 1.0))


def integral(f, a, b, points):
    inside = sorted(p for p in points if a < p < b)
    value, _ = scipy.integrate.quad(f, a, b, points=inside or None, limit=4 * len(inside) + 2000, epsabs=1e-22, epsrel=1e-11)
    return value


for case in json.load(open(sys.argv[1])):
    a, b = num(case['a']), num(case['b'])
    t, e = num(case['t']), num(case['e'])
    r = table(case['rx'], case['ry'])
    kinks = nums(case['rx'])
    factors = []
    if 'ax' in case:
        factors.append(table(case['ax'], case['ay']))
        kinks += nums(case['ax'])
    tau = path = None
    if 'mx' in case:
        tau = table(case['mx'], case['mt'])
        path = table(case['mx'], case['mp'])
        kinks += nums(case['mx'])
    tot = case.get('tot', 0) and tau is not None
    thermal = case.get('path', 0) and path is not None

    def response(l):
        v = r(l)
        for f in factors:
            v *= f(l)
        return v

    def integrand(l):
        v = planck(l, t, e) * response(l)
        if tot:
            v *= tau(l)
        if thermal:
            v += r(l) * path(l)
        return v

    rows = []
    for f in (integrand,
              lambda l: response(l) * (tau(l) if tau else 0.0),
              response,
              lambda l: response(l) * (path(l) if path else 0.0)):
        rows += [integral(f, a, b, kinks), f(a), f(b)]
    print(' '.join(bits(v) for v in rows))
