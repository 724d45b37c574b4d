"""Curve math in Python doubles, for the tests of tqa's curve functions.

Reads a JSON list of cases (doubles as the hex digits of their bits) and prints, per
case, the results as bit patterns on one line. The ops that the library defines to the
bit are written out here operation by operation, in the same order; the others come
from numpy and scipy and are compared within a tolerance.

    curvemath.py cases.json
"""

import json
import math
import struct
import sys

import numpy
import scipy.constants
import scipy.integrate


def num(bits):
    return struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]


def nums(values):
    return [num(v) for v in values]


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


def gauss_jordan(a, b):
    """Full pivoting; the last of equal candidates wins; False for a singular system."""
    n = len(a)
    used = [0] * n
    rows = [0] * n
    cols = [0] * n
    for step in range(n):
        big = 0.0
        row = col = -1
        for j in range(n):
            if used[j] == 1:
                continue
            for k in range(n):
                if used[k] == 0:
                    if abs(a[j][k]) >= big:
                        big = abs(a[j][k])
                        row, col = j, k
                elif used[k] > 1:
                    return False
        if row < 0:
            return False
        used[col] += 1
        if row != col:
            a[row], a[col] = a[col], a[row]
            b[row], b[col] = b[col], b[row]
        rows[step], cols[step] = row, col
        if a[col][col] == 0.0:
            return False
        inverse = 1.0 / a[col][col]
        a[col][col] = 1.0
        a[col] = [v * inverse for v in a[col]]
        b[col] *= inverse
        for r in range(n):
            if r == col:
                continue
            factor = a[r][col]
            a[r][col] = 0.0
            a[r] = [a[r][l] - a[col][l] * factor for l in range(n)]
            b[r] -= b[col] * factor
    for step in reversed(range(n)):
        if rows[step] != cols[step]:
            for line in a:
                line[rows[step]], line[cols[step]] = line[cols[step]], line[rows[step]]
    return True


def normal_equations(x, y, m):
    a = [[0.0] * m for _ in range(m)]
    b = [0.0] * m
    for xi, yi in zip(x, y):
        p = [1.0] * m
        for j in range(1, m):
            p[j] = xi * p[j - 1]
        for j in range(m):
            for k in range(j + 1):
                a[j][k] += p[j] * p[k]
            b[j] += p[j] * yi
    for j in range(m):
        for k in range(j):
            a[k][j] = a[j][k]
    return b if gauss_jordan(a, b) else None


def fit(x, y, order):
    c = normal_equations(x, y, order + 1)
    return [1.0] + c if c is not None else [0.0] + [0.0] * (order + 1)


def line_fit(t, u, a_of, b_of):
    c = normal_equations(t, u, 2)
    return [1.0, a_of(c), b_of(c)] if c is not None else [0.0]


def poly_value(x, c):
    if len(c) < 2:
        return 0.0
    s = 0.0
    for k, ck in enumerate(c):
        s += math.pow(x, float(k)) * ck
    return s


def r2_sums(pairs):
    sy = sf = syy = sff = syf = 0.0
    for yi, fi in pairs:
        sy += yi
        sf += fi
        syy += yi * yi
        sff += fi * fi
        syf += yi * fi
    return sy, sf, syy, sff, syf


def r2_quotient(n, sums):
    sy, sf, syy, sff, syf = sums
    r = n * syf - sf * sy
    # A degenerate sample divides by zero: the IEEE result, as the library gets it.
    with numpy.errstate(all='ignore'):
        return float(numpy.float64(r * r) / numpy.float64((n * sff - sf * sf) * (n * syy - sy * sy)))


def r2(x, y, c):
    if len(c) < 2:
        return 0.0
    pairs = []
    for xi, yi in zip(x, y):
        f = c[-1]
        for ck in reversed(c[:-1]):
            f = f * xi + ck
        pairs.append((yi, f))
    sums = r2_sums(pairs)
    if abs(sums[0]) < 1e-8 or abs(sums[1]) < 1e-8:
        return 0.0
    return r2_quotient(float(len(x)), sums)


def interpolate(x, y, xq, below, above):
    out = []
    i = 0
    for q in xq:
        while i < len(x) and x[i] < q:
            i += 1
        if i == len(x):
            out.append(above)
        elif abs(x[i] - q) <= 1e-8:
            out.append(y[i])
        elif i > 0:
            out.append((q - x[i - 1]) / (x[i] - x[i - 1]) * (y[i] - y[i - 1]) + y[i - 1])
        else:
            out.append(below)
    return out


def integrals(x, y):
    trap = left = right = 0.0
    for i in range(len(x) - 1):
        dx = x[i + 1] - x[i]
        trap += (y[i + 1] - y[i]) * dx * 0.5 + dx * y[i]
        left += dx * y[i]
        right += (y[i + 1] - y[i]) * dx + dx * y[i]
    return [trap, left, right]


def axis(lo, hi, n):
    if lo > hi:
        lo, hi = hi, lo
    n = max(n, 2)
    step = (hi - lo) / float(n - 1)
    out = [float(i) * step + lo for i in range(n - 1)] + [hi]
    out[0] = lo
    return out


def planck(lam, t, scale, c1=11910.06, c2=14388.3):
    kelvin = t + 273.15
    e = math.exp(c2 / (lam * kelvin))
    return (1.0 / (e - 1.0)) * (c1 / math.pow(lam, 5.0)) * scale


def codata_planck(lam, t):
    # Radiance per micrometre over square centimetres from the exact constants.
    h, c, k = scipy.constants.h, scipy.constants.c, scipy.constants.k
    return planck(lam, t, 1.0, c1=2 * h * c * c * 1e20, c2=h * c / k * 1e6)


GRID = [float(n) for n in range(0x4000)]


def run(case):
    op = case['op']
    if op == 'fit':
        return fit(nums(case['x']), nums(case['y']), case['order'])
    if op == 'logfit':
        return line_fit([math.log(v) for v in nums(case['x'])], nums(case['y']),
                        lambda c: c[1], lambda c: c[0])
    if op == 'expfit':
        return line_fit(nums(case['x']), [math.log(v) for v in nums(case['y'])],
                        lambda c: math.exp(c[0]), lambda c: c[1])
    if op == 'powfit':
        return line_fit([math.log(v) for v in nums(case['x'])],
                        [math.log(v) for v in nums(case['y'])],
                        lambda c: math.exp(c[0]), lambda c: c[1])
    if op == 'polyfit':
        # numpy's coefficients come highest power first.
        return list(numpy.polyfit(nums(case['x']), nums(case['y']), case['order']))[::-1]
    if op == 'r2':
        return [r2(nums(case['x']), nums(case['y']), nums(case['c']))]
    if op == 'r2ab':
        a, b = nums(case['a']), nums(case['b'])
        return [r2_quotient(float(len(a)), r2_sums(zip(a, b)))]
    if op == 'poly':
        c = nums(case['c'])
        return [poly_value(v, c) for v in nums(case['x'])]
    if op == 'invrad':
        c = nums(case['c'])
        return fit([poly_value(n, c) for n in GRID], GRID, len(c) - 1)
    if op == 'invtemp':
        q, c = nums(case['q']), nums(case['c'])
        r = [poly_value(n, q) for n in GRID]
        return fit([poly_value(v, c) for v in r], r, len(c) - 1)
    if op == 'interp':
        return interpolate(nums(case['x']), nums(case['y']), nums(case['xq']),
                           num(case['below']), num(case['above']))
    if op == 'integrate':
        return integrals(nums(case['x']), nums(case['y']))
    if op == 'axis':
        return axis(num(case['from']), num(case['to']), case['count'])
    if op == 'planck':
        t, s = num(case['t']), num(case['scale'])
        return [planck(v, t, s) for v in nums(case['x'])]
    if op == 'band':
        lo, hi, t = num(case['from']), num(case['to']), num(case['t'])
        opts = dict(epsabs=0.0, epsrel=1e-12, limit=200)
        same = scipy.integrate.quad(lambda v: planck(v, t, 1.0), lo, hi, **opts)[0]
        exact = scipy.integrate.quad(lambda v: codata_planck(v, t), lo, hi, **opts)[0]
        return [same, exact]
    raise ValueError('unknown op ' + op)


def main():
    for case in json.load(open(sys.argv[1])):
        print(' '.join(bits(v) for v in run(case)))


if __name__ == '__main__':
    main()
