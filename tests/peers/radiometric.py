"""The radiometric formulas of a user calibration, written from their rules in Python
doubles: the counts-to-radiance polynomial, the temperature polynomial, the table
interpolation and the band Planck inverse with their output steps; and two outside
checks of them: numpy's polynomial evaluation and scipy's root of Planck's law.

pow and log are the C library's, called through ctypes (math.pow and math.log raise
where C gives an infinity or a NaN); division goes through numpy.float64 for the same
reason. Every other operation is one IEEE double operation in the order of the rules.

Reads a JSON list of cases (doubles as the hex digits of their bits) and prints one line
per case of results as bit patterns:
  radiance  x, k (list), order, b, s           -> the radiance, and it rounded to float32
  poly      L, k (list), order, s, type        -> the temperature
  table     L, X, Y (lists), n, s, type        -> the temperature
  planck    L, u, l, s, type                   -> the temperature
  polyval   x, k (list), order, s              -> numpy polyval(x, k[:order + 1]) * s
  brentq    T, u, l, s                         -> L(T) and the root of L(t) = L(T), Kelvin

    radiometric.py cases.json
"""

import ctypes
import json
import struct
import sys

import numpy
import scipy.optimize

libm = ctypes.CDLL('libm.so.6')
libm.pow.restype = ctypes.c_double
libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
libm.log.restype = ctypes.c_double
libm.log.argtypes = [ctypes.c_double]
numpy.seterr(all='ignore')

C1 = 11910.66
C2 = 14388.3


def num(bits):
    return struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


def div(a, b):
    return float(numpy.float64(a) / numpy.float64(b))


def product_sum(x, k, n):
    t = x * k[1] + k[0]
    p = x
    for j in range(2, n + 1):
        p = p * x
        t = t + p * k[j]
    return t


def pow_sum(x, k, n):
    t = 0.0
    for j in range(n + 1):
        t = t + libm.pow(x, float(j)) * k[j]
    return t


def radiance(x, k, n, b, s):
    if n == 0:
        return x * s
    if n == -1:
        return ((x - b) * k[1]) * s + k[0]
    if n == -2:
        return ((x - b) * k[1] + k[0]) * s
    if 1 <= n <= 4:
        return product_sum(x, k, n) * s
    if n >= 5:
        return pow_sum(x, k, n) * s
    return 0.0


def celsius_out(t, kind):
    if kind == 1:
        return t * 1.8 + 32.0
    if kind == 2:
        return t + 273.15
    if kind == 3:
        return (t + 273.15) * 1.8
    return t


def kelvin_out(k, kind):
    if kind == 1:
        return k * 1.8 - 459.67
    if kind == 2:
        return k
    if kind == 3:
        return k * 1.8
    return k - 273.15


def poly(L, k, n, s, kind):
    if n < 0:
        return celsius_out(0.0, kind)
    x = div(L, s)
    t = product_sum(x, k, n) if 1 <= n <= 6 else pow_sum(x, k, n)
    return celsius_out(t, kind)


def table(L, X, Y, n, s, kind):
    if n < 2:
        return 0.0
    x = div(L, s)
    if X[0] > x:
        return celsius_out(Y[0], kind)
    if x > X[n - 1]:
        return celsius_out(Y[n - 1], kind)
    # The bisection over intervals 1 ... n - 1 (which interval a key on a run of equal
    # entries lands on is the search's own), never below interval 1.
    lo, hi, k = 1, n - 1, n // 2
    while lo <= hi:
        if X[k] < x:
            lo = k + 1
        elif X[k - 1] <= x:
            break
        elif X[k] > x:
            hi = k - 1
        else:
            lo = k + 1
        k = (lo + hi) // 2
    k = max(k, 1)
    t = div(x - X[k - 1], X[k] - X[k - 1]) * (Y[k] - Y[k - 1]) + Y[k - 1]
    return celsius_out(t, kind)


def planck_kelvin(L, u, l, s):
    d = u - l
    lam = d * 0.5 + l
    a = div((d * C1) * s, libm.pow(lam, 5.0) * L) + 1.0
    return div(C2, libm.log(a) * lam)


def planck(L, u, l, s, kind):
    return kelvin_out(planck_kelvin(L, u, l, s), kind)


def model(T, u, l, s):
    """Band radiance of Planck's law at the band centre, times the width and the scale."""
    d = u - l
    lam = d * 0.5 + l
    return (d * C1) * s / (lam ** 5 * numpy.expm1(C2 / (lam * T)))


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    out = []
    for c in cases:
        op = c['op']
        g = lambda key: num(c[key])
        gl = lambda key: [num(v) for v in c[key]]
        if op == 'radiance':
            v = radiance(g('x'), gl('k'), c['order'], g('b'), g('s'))
            r = [v, float(numpy.float32(v))]
        elif op == 'poly':
            r = [poly(g('L'), gl('k'), c['order'], g('s'), c['type'])]
        elif op == 'table':
            r = [table(g('L'), gl('X'), gl('Y'), c['n'], g('s'), c['type'])]
        elif op == 'planck':
            r = [planck(g('L'), g('u'), g('l'), g('s'), c['type'])]
        elif op == 'polyval':
            k = gl('k')[:c['order'] + 1]
            r = [float(numpy.polynomial.polynomial.polyval(g('x'), k)) * g('s')]
        elif op == 'brentq':
            u, l, s = g('u'), g('l'), g('s')
            L = float(model(g('T'), u, l, s))
            root = scipy.optimize.brentq(lambda t: model(t, u, l, s) - L, 50.0, 10000.0, xtol=1e-13, rtol=1e-15)
            r = [L, root]
        else:
            raise SystemExit('unknown op ' + op)
        out.append(' '.join(bits(v) for v in r))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
