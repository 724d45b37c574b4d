"""The atmosphere model and the Planck forms in 50-digit arithmetic (mpmath), and
numpy.polyfit for the radiance-curve fit, for the tests of the camera platforms' shared
measurement math.

Reads a JSON list of cases (doubles as the hex digits of their bits) and prints one line
per case of results as bit patterns:
  atm          rh, ta, d, X, a1, a2, b1, b2 -> the transmission
  signal       T, R, B, F                   -> the guarded, floored signal
  unguarded    T, R, B, F                   -> R / (exp(B / T) - F)
  temperature  S, R, B, F                   -> the temperature
  polyfit      x, y (lists)                 -> c0, c1, c2 of y = c0 + c1 x + c2 x^2

Every constant is the double the library holds (mpf of a Python float is exact), so the
only difference left is the library's rounding.

    planckforms.py cases.json
"""

import json
import struct
import sys

import mpmath
import numpy
from mpmath import mpf

mpmath.mp.dps = 50


def num(bits):
    return struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]


def bits(v):
    return '%016x' % struct.unpack('<Q', struct.pack('<d', float(v)))[0]


def atm(rh, ta, d, X, a1, a2, b1, b2):
    if d < 0:
        return mpf('nan')  # the square root of a negative distance
    r = mpmath.sqrt(d)
    t = ta - mpf(273.15)
    t = min(max(t, mpf(-30.0)), mpf(90.0))
    H = rh * mpmath.exp(mpf(1.5587) + mpf(0.06939) * t - mpf(0.00027816) * t**2 + mpf(0.00000068455) * t**3)
    h = min(mpmath.sqrt(H), mpf(6.2365))
    k1 = a1 + b1 * h
    k2 = a2 + b2 * h
    u = mpmath.exp(-r * k1)
    v = mpmath.exp(-r * k2)
    tau = X * u + (1 - X) * v
    if tau < mpf(0.4):
        return mpf(0.4)
    if tau > 1:
        far = X * mpmath.exp(-1000 * k1) + (1 - X) * mpmath.exp(-1000 * k2)
        return mpf(0.4) if far > 1 else mpf(1)
    if -(X * k1 * u + (1 - X) * k2 * v) > 0 and d > 0:
        return mpf(0.4)
    return tau


def floor(F):
    return mpf(1.0002) if F <= 1 else F * mpf(1.0002)


def signal(T, R, B, F):
    if not T > 0 or not B / T < mpf(709.78):
        return mpf(0)
    return R / (max(mpmath.exp(B / T), floor(F)) - F)


def unguarded(T, R, B, F):
    return R / (mpmath.exp(B / T) - F)


def temperature(S, R, B, F):
    if S <= 0:
        return mpf(0)
    return B / mpmath.log(max(R / S + F, floor(F)))


ops = {'atm': (atm, ['rh', 'ta', 'd', 'X', 'a1', 'a2', 'b1', 'b2']),
       'signal': (signal, ['T', 'R', 'B', 'F']),
       'unguarded': (unguarded, ['T', 'R', 'B', 'F']),
       'temperature': (temperature, ['S', 'R', 'B', 'F'])}

for case in json.load(open(sys.argv[1])):
    if case['op'] == 'polyfit':
        x = numpy.array([num(b) for b in case['x']])
        y = numpy.array([num(b) for b in case['y']])
        print(' '.join(bits(c) for c in numpy.polyfit(x, y, 2)[::-1]))
        continue
    f, keys = ops[case['op']]
    print(bits(f(*[mpf(num(case[k])) for k in keys])))
